// Control keys baked into the keys the module plays, and edits that reach a key's neighbours.
#include "rules/bake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rules/matrix.h"
#include "tests/tolerances.h"

namespace {

// Radians in one degree; key angles are in radians.
constexpr double kDegree = kPiDouble / 180;

// Arguments left out are 0, so a case names only the numbers it is about.
CameraKey Key(float x, float y = 0, float z = 0, float ax = 0, float ay = 0, float az = 0) {
    return {x, y, z, ax, ay, az};
}
// Numbers a key's fields: 0 to 2 are the position, 3 to 5 the angles. The loops below rely on this
// split when they treat fields from 3 up as wrapping.
double Field(const CameraKey& key, int field) {
    const float fields[] = {key.x, key.y, key.z, key.ax, key.ay, key.az};
    return fields[field];
}
// For control keys that must bake. A refusal is recorded as a failure and leaves an empty track,
// so callers check the size before they index.
std::vector<CameraKey> Baked(const std::vector<ControlKey>& controls) {
    std::vector<CameraKey> keys;
    EXPECT_TRUE(BakeControlKeys(controls, &keys));
    return keys;
}
// The eased curve the bake is measured against, for u from 0 to 1: flat at both ends, 0.5 halfway,
// and 0.15625 at a quarter.
double Smoothstep(double u) { return u * u * (3 - 2 * u); }

// One named set of control keys; the name goes into the failure message.
struct BakeCase {
    std::string name;
    std::vector<ControlKey> controls;
};
// Positions and angles of every kind: even and uneven spacing, peaks, flats, a first key past step 0.
const BakeCase kBakeCases[] = {
    {"two keys", {{0, Key(0, 1, 2, 0.1f, 0.2f, 0)}, {15, Key(4, -1, 2, 0.3f, -0.2f, 0)}}},
    {"even spans, rising", {{0, Key(0)}, {15, Key(1)}, {30, Key(3)}, {45, Key(3.5f)}}},
    {"uneven spans", {{0, Key(0, 0)}, {2, Key(5, 1)}, {40, Key(6, 1)}, {41, Key(20, -3)}}},
    {"a peak and a valley",
     {{0, Key(0, 0, 0, 0.5f)}, {10, Key(3, 2, 1, -0.5f)}, {20, Key(0, 0, 0, 0.5f)}, {30, Key(3)}}},
    {"a flat between rises", {{3, Key(1, 1)}, {9, Key(2, 2)}, {15, Key(2, 2)}, {21, Key(3, 5)}}},
    {"steep then gentle", {{0, Key(0)}, {1, Key(10)}, {31, Key(11)}}},
    {"angles across the wrap",
     {{0, Key(0, 0, 0, 0, 3.0f)}, {15, Key(0, 0, 0, 0, -3.0f)}, {30, Key(0, 0, 0, 0, -2.0f)}}},
};

TEST(BakeControlKeys, PassesThroughEveryControlKeyExactly) {
    for (const BakeCase& c : kBakeCases) {
        const std::vector<CameraKey> keys = Baked(c.controls);
        // One key for each step from the first control key to the last, both included: steps 3 to
        // 21 give 19 keys.
        ASSERT_EQ(keys.size(), c.controls.back().step - c.controls.front().step + 1u) << c.name;
        for (const ControlKey& control : c.controls) {
            // The track starts at the first control key, not at step 0. With a first step of 3,
            // step 9 is at index 6.
            const CameraKey& key = keys[control.step - c.controls.front().step];
            for (int field = 0; field < 6; ++field) {
                // Exact equality for angles too, so a control angle must come out as it went in. A
                // yaw of -3.0 reached from 3.0 may not appear as 3.28, though that is the same
                // direction.
                EXPECT_EQ(Field(key, field), Field(control.key, field))
                    << c.name << ": step " << control.step << " field " << field;
            }
        }
    }
}

// Every span stays between its two control keys and runs one way, for every number: no overshoot
// on a monotone run, and none at a peak either.
TEST(BakeControlKeys, EachSpanRunsOneWayBetweenItsControlKeys) {
    for (const BakeCase& c : kBakeCases) {
        const std::vector<CameraKey> keys = Baked(c.controls);
        const uint32_t first = c.controls.front().step;
        for (size_t span = 0; span + 1 < c.controls.size(); ++span) {
            const ControlKey& from = c.controls[span];
            const ControlKey& to = c.controls[span + 1];
            for (int field = 0; field < 6; ++field) {
                const double start = Field(from.key, field);
                double change = Field(to.key, field) - start;
                if (field >= 3) {
                    // Takes the short way round, as the bake does: from 3.0 to -3.0 the raw change
                    // of -6 becomes about 0.283.
                    change = std::remainder(change, 2 * kPiDouble);
                }
                double previous = 0;
                // Both ends are included, so the span's own control keys are held to the same
                // limits.
                for (uint32_t step = from.step; step <= to.step; ++step) {
                    double moved = Field(keys[step - first], field) - start;
                    if (field >= 3) {
                        moved = std::remainder(moved, 2 * kPiDouble);
                    }
                    const std::string where =
                        c.name + ": step " + std::to_string(step) + " field " + std::to_string(field);
                    // Movement is measured from the span's start, so it must lie between 0 and the
                    // change, whichever is lower. For a flat span both limits are 0 and the value
                    // must stand still.
                    EXPECT_LE(std::min(0.0, change) - kRoundingTolerance, moved) << where;
                    EXPECT_LE(moved, std::max(0.0, change) + kRoundingTolerance) << where;
                    // Multiplying by the sign of the change lets one check serve rising and
                    // falling spans: each step must go on in the span's direction or pause.
                    EXPECT_GE((moved - previous) * (change < 0 ? -1 : 1), -kRoundingTolerance) << where;
                    previous = moved;
                }
            }
        }
    }
}

TEST(BakeControlKeys, TwoControlKeysEaseInAndOut) {
    struct Case {
        uint32_t from, to;
        float a, b;
    };
    // Besides plain spans: a start past step 0 with equal values, a span of a single step with no
    // key between, and a long fall between large values.
    const Case cases[] = {{0, 2, 0, 1}, {0, 15, -3, 12}, {7, 11, 5, 5}, {0, 1, 2, 4}, {20, 50, 1e3f, -1e3f}};
    for (const Case& c : cases) {
        const std::vector<CameraKey> keys = Baked({{c.from, Key(c.a)}, {c.to, Key(c.b)}});
        ASSERT_EQ(keys.size(), c.to - c.from + 1u);
        for (uint32_t step = c.from; step <= c.to; ++step) {
            const double u = double(step - c.from) / (c.to - c.from);
            // With only two control keys the span is a pure smoothstep: from 0 to 1 over two
            // steps, the middle key is 0.5. The tolerance grows with the start value because float
            // rounding does, so a start of 1000 gets 1001 times the base.
            EXPECT_NEAR(keys[step - c.from].x, c.a + (c.b - c.a) * Smoothstep(u),
                        kPoseTolerance * (1 + std::abs(c.a)))
                << c.from << ".." << c.to << " at " << step;
        }
    }
}

// Zero slope at the first and last control keys: the first and last steps move a fraction of the
// span's mean, however many control keys lie between.
TEST(BakeControlKeys, TheShotStartsAndEndsAtRest) {
    const std::vector<ControlKey> controls = {{0, Key(0)}, {15, Key(3)}, {30, Key(6)}, {45, Key(9)}};
    const std::vector<CameraKey> keys = Baked(controls);
    // The mean is 0.2 a step, so the first and last steps must each stay below 0.05.
    const double mean = 3.0 / 15;
    EXPECT_LT(keys[1].x - keys[0].x, mean / 4);
    EXPECT_LT(keys[45].x - keys[44].x, mean / 4);
    // Between, a steady run keeps its pace through the control keys.
    EXPECT_NEAR(keys[16].x - keys[15].x, mean, kPoseTolerance);
    EXPECT_NEAR(keys[30].x - keys[29].x, mean, kPoseTolerance);
}

TEST(BakeControlKeys, AnglesTakeTheShortWayRound) {
    struct Case {
        double from, to, turn;  // degrees
    };
    // Includes pairs whose plain difference points the wrong way: 10 to 350 is +340 by
    // subtraction, but must turn -20.
    const Case cases[] = {{179, -179, 2}, {-179, 179, -2},  {10, 350, -20},
                          {0, 90, 90},    {-170, 170, -20}, {355, 5, 10}};
    for (const Case& c : cases) {
        for (int field = 3; field < 6; ++field) {
            // The angles are reached below as three consecutive floats from ax, so CameraKey has
            // to keep ax, ay and az side by side in this order.
            CameraKey from = Key(0), to = Key(0);
            (&from.ax)[field - 3] = static_cast<float>(c.from * kDegree);
            (&to.ax)[field - 3] = static_cast<float>(c.to * kDegree);
            const std::vector<CameraKey> keys = Baked({{0, from}, {30, to}});
            double turned = 0;
            for (size_t step = 1; step < keys.size(); ++step) {
                // As the module blends them: the short way, so that a whole turn is no change.
                const double change =
                    std::remainder(Field(keys[step], field) - Field(keys[step - 1], field), 2 * kPiDouble);
                // A smoothstep over 30 steps peaks at 1.5 / 30, a twentieth of the turn, so a
                // tenth leaves room. The long way from 179 to -179 would average about 12 degrees
                // a step against a limit of 0.2.
                EXPECT_LT(std::abs(change), std::abs(c.turn) * kDegree / 10 + kRoundingTolerance)
                    << c.from << " to " << c.to << ", field " << field << " at " << step;
                turned += change;
            }
            // The signed sum checks the direction and the full amount, which the limit on single
            // steps cannot.
            EXPECT_NEAR(turned, c.turn * kDegree, kPoseTolerance) << c.from << " to " << c.to;
        }
    }
}

TEST(BakeControlKeys, NoneOrOneControlKeyAndStepsThatDoNotRise) {
    // Starts with a key in it, to show that old contents are cleared and not added to.
    std::vector<CameraKey> keys = {Key(9)};
    // No control keys is a valid request with an empty result, not a failure.
    EXPECT_TRUE(BakeControlKeys({}, &keys));
    EXPECT_TRUE(keys.empty());

    const CameraKey only = Key(1, 2, 3, 0.1f, 0.2f, 0.3f);
    // A single control key gives a track of one key, whatever its step: step 40 does not bring 40
    // keys before it.
    keys = Baked({{40, only}});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(0, std::memcmp(&keys[0], &only, sizeof(only)));

    for (const std::vector<ControlKey>& bad :
         std::vector<std::vector<ControlKey>>{{{5, Key(0)}, {5, Key(1)}},
                                              {{5, Key(0)}, {4, Key(1)}},
                                              {{0, Key(0)}, {9, Key(1)}, {3, Key(2)}}}) {
        // Filled again for every case, so that each refusal has to empty the output itself.
        keys = {Key(9)};
        // Steps must rise strictly. Equal steps, falling steps and a fall after a good span are
        // each refused as a whole, with no partial track.
        EXPECT_FALSE(BakeControlKeys(bad, &keys));
        EXPECT_TRUE(keys.empty());
    }
}

TEST(ControlStepsAt, KeyframeTimesLandOnTheNearestKeyOfTheTrack) {
    // Keys run at 15 a second and times round to the nearest: 0.5 s is 7.5 and gives step 8, 0.49
    // s is 7.35 and gives 7. The result rises without duplicates and holds the first and last
    // steps of the track even when no time names them.
    struct Case {
        std::vector<double> seconds;
        uint32_t keyCount;
        std::vector<uint32_t> steps;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{}, 31, {0, 30}},
        {{0, 1, 2}, 31, {0, 15, 30}},
        // Blender's frames at 24 a second: 49 is 2 s, key 30.
        {{48 / 24.0, 12 / 24.0, 1 / 24.0}, 46, {0, 1, 8, 30, 45}},
        {{0.5, 0.5, 0.52, 0.49}, 16, {0, 7, 8, 15}},
        {{-1, 9, 0.99}, 11, {0, 10}},
        {{std::nan(""), inf, -inf, 0.2}, 5, {0, 3, 4}},
        {{0.3}, 1, {0}},
        {{0.3}, 0, {}},
    };
    for (const Case& c : cases) {
        // Times before the start, past the end or not finite add no step of their own. A track of
        // one key has just step 0, and one without keys has none.
        EXPECT_EQ(ControlStepsAt(c.seconds, c.keyCount), c.steps) << c.keyCount << " keys";
    }
}

TEST(FalloffWeight, OneAtTheKeyAHalfHalfwayNoneAtTheRadius) {
    struct Case {
        double distance, radius, weight;
    };
    // The weight is 1 less the smoothstep of distance over radius, the same on both sides: 2 of 8
    // gives 1 - 0.15625 = 0.84375. A radius of zero or below still gives the key itself full
    // weight and its neighbours none, so there is no division by zero to meet.
    const Case cases[] = {
        {0, 8, 1},
        {4, 8, 0.5},
        {-4, 8, 0.5},
        {8, 8, 0},
        {-8, 8, 0},
        {12, 8, 0},
        {2, 8, 1 - Smoothstep(0.25)},
        {6, 8, 1 - Smoothstep(0.75)},
        {0, 0, 1},
        {1, 0, 0},
        {0, -3, 1},
        {1, -3, 0},
        {0.5, 1, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(FalloffWeight(c.distance, c.radius), c.weight, kDoubleRoundingTolerance)
            << c.distance << " of " << c.radius;
    }
}

// A track with something in every number and every key.
std::vector<CameraKey> Wavy(size_t count) {
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < count; ++index) {
        const float t = static_cast<float>(index);
        // The yaw climbs from 3.0 by 0.05 a key and passes pi without being wrapped. The tests
        // below subtract tracks directly, so an edit has to add to a key's angle and not wrap it
        // back.
        keys.push_back(Key(std::sin(t * 0.3f) * 4, 1 + t * 0.1f, std::cos(t * 0.2f),
                           0.2f * std::sin(t * 0.1f), 3.0f + 0.05f * t, 0));
    }
    return keys;
}

TEST(MoveKey, NeighboursWithinTheRadiusFollowByTheirWeight) {
    struct Case {
        size_t at;
        double radius;
    };
    // On a track of 20 keys: the key alone, whole and fractional radii, radii reaching past either
    // end, and one wider than the whole track.
    const Case cases[] = {{10, 0}, {10, 1}, {10, 4}, {10, 6.5}, {1, 5}, {18, 5}, {0, 30}};
    const CameraKey change = Key(1, -2, 0.5f, 0.1f, 0.3f, 0);
    for (const Case& c : cases) {
        const std::vector<CameraKey> before = Wavy(20);
        std::vector<CameraKey> keys = before;
        CameraKey to = before[c.at];
        // Steps through the six numbers as consecutive floats from x, which relies on CameraKey's
        // field order.
        for (int field = 0; field < 6; ++field) {
            (&to.x)[field] += (&change.x)[field];
        }
        MoveKeyWithFalloff(&keys, c.at, to, c.radius);
        // The moved key gets the requested value bit for bit; adding a weighted difference could
        // be off by rounding.
        EXPECT_EQ(0, std::memcmp(&keys[c.at], &to, sizeof(to)));
        for (size_t index = 0; index < keys.size(); ++index) {
            // Both indices become double before the subtraction; as size_t, an index below the
            // moved key would wrap to a huge distance.
            const double weight = FalloffWeight(double(index) - double(c.at), c.radius);
            for (int field = 0; field < 6; ++field) {
                EXPECT_NEAR(Field(keys[index], field) - Field(before[index], field),
                            Field(change, field) * weight, kPoseTolerance)
                    << "at " << c.at << " radius " << c.radius << ": key " << index << " field " << field;
            }
        }
    }
}

// A moved control key moves the keys between its neighbours as baking the change alone would:
// the change at the key, nothing at the neighbours, eased between.
TEST(MoveControlKey, MovesTheSpansEitherSideAsTheBakeOfTheChange) {
    // The first and last control keys are moved as well; they have a neighbour on one side only.
    const std::vector<uint32_t> steps = {0, 5, 12, 20, 29};
    const CameraKey change = Key(2, -1, 0.5f, 0.2f, -0.4f, 0.1f);
    for (size_t which = 0; which < steps.size(); ++which) {
        const std::vector<CameraKey> before = Wavy(30);
        std::vector<CameraKey> keys = before;
        CameraKey to = before[steps[which]];
        for (int field = 0; field < 6; ++field) {
            (&to.x)[field] += (&change.x)[field];
        }
        ASSERT_TRUE(MoveControlKey(&keys, steps, which, to));
        // Builds the change as a track of its own: zero at the neighbours and the full change at
        // the moved key. Moving step 5 gives 0 at step 0, the change at step 5 and 0 at step 12.
        std::vector<ControlKey> alone = {{steps[which], change}};
        if (which > 0) {
            alone.insert(alone.begin(), {steps[which - 1], Key(0)});
        }
        if (which + 1 < steps.size()) {
            alone.push_back({steps[which + 1], Key(0)});
        }
        const std::vector<CameraKey> bakedChange = Baked(alone);
        for (size_t index = 0; index < keys.size(); ++index) {
            const bool inside = index >= alone.front().step && index <= alone.back().step;
            for (int field = 0; field < 6; ++field) {
                // The baked change starts at its own first control key, hence the offset. Outside
                // it the expected change is 0.
                const double expected = inside ? Field(bakedChange[index - alone.front().step], field) : 0;
                EXPECT_NEAR(Field(keys[index], field) - Field(before[index], field), expected, kPoseTolerance)
                    << "control " << which << ": key " << index << " field " << field;
            }
        }
    }
}

// No spike: the change's second difference stays within what an eased span of that length allows
// (a smoothstep bends at most 6 change / span^2 a step).
TEST(MoveControlKey, TheMovedSpansBendSmoothly) {
    const std::vector<uint32_t> steps = {0, 15, 30, 45};
    const std::vector<CameraKey> before = Wavy(46);
    std::vector<CameraKey> keys = before;
    CameraKey to = before[15];
    // Only y moves, by 3 at step 15, so the bend can be measured on one number.
    to.y += 3;
    ASSERT_TRUE(MoveControlKey(&keys, steps, 1, to));
    for (size_t index = 1; index + 1 < keys.size(); ++index) {
        const auto moved = [&](size_t at) { return double(keys[at].y) - before[at].y; };
        // The second difference of the change, not of the track, so the waves already there do not
        // count. The loop also passes over step 15, where the two eased spans meet.
        const double bend = moved(index + 1) - 2 * moved(index) + moved(index - 1);
        // For a change of 3 over 15 steps the limit is 6 * 3 / 225 = 0.08, plus rounding.
        EXPECT_LE(std::abs(bend), 6 * 3.0 / (15 * 15) + kPoseTolerance) << "key " << index;
    }
}

TEST(MoveControlKey, AYawMovedAcrossTheWrapTurnsItsNeighboursTheShortWay) {
    // Every key faces 179 degrees, so any movement comes from the edit.
    std::vector<CameraKey> keys(21, Key(0, 0, 0, 0, static_cast<float>(179 * kDegree)));
    CameraKey to = keys[10];
    to.ay = static_cast<float>(-179 * kDegree);
    ASSERT_TRUE(MoveControlKey(&keys, {0, 10, 20}, 1, to));
    // The move is +2 degrees the short way, and halfway to the neighbour has half of it: 179 + 1 =
    // 180. The long way, -358 degrees, would put this key at 0.
    EXPECT_NEAR(keys[5].ay, 180 * kDegree, kPoseTolerance);
    EXPECT_EQ(keys[0].ay, static_cast<float>(179 * kDegree));
    // The moved key keeps the -179 it was given and is not rewritten as 181, though its neighbours
    // were moved toward 181.
    EXPECT_EQ(keys[10].ay, to.ay);
}

TEST(MoveControlKey, StepsOutsideTheTrackOrOutOfOrderChangeNothing) {
    struct Case {
        std::vector<uint32_t> steps;
        size_t which;
    };
    // On a track with steps 0 to 10: two indices past the list, a step past the track, falling
    // steps, equal steps and an empty list. In the case with 5 twice, the pair lies outside the
    // span that moving control 0 would touch, so the whole list is checked before any key is
    // written.
    const Case cases[] = {{{0, 5, 10}, 3},   {{0, 5, 10}, 99}, {{0, 5, 12}, 1},
                          {{0, 7, 5, 9}, 1}, {{0, 5, 5}, 0},   {{}, 0}};
    for (const Case& c : cases) {
        std::vector<CameraKey> keys = Wavy(11);
        const std::vector<CameraKey> before = keys;
        EXPECT_FALSE(MoveControlKey(&keys, c.steps, c.which, Key(50)));
        EXPECT_EQ(0, std::memcmp(keys.data(), before.data(), keys.size() * sizeof(CameraKey)));
    }
}

// Removing a control key of a baked track: the span between its neighbours follows the curve of
// the control keys that are left, and nothing outside it moves.
TEST(RebakeBetween, TheSpanFollowsTheControlKeysLeft) {
    // The yaw crosses the wrap between the first two control keys, so removing one also tests the
    // short way round.
    const std::vector<ControlKey> controls = {{0, Key(0, 0, 0, 0, 3.0f)},
                                              {8, Key(2, 1, 0, 0.2f, -3.0f)},
                                              {16, Key(9, -1, 1, 0.1f, -2.5f)},
                                              {30, Key(10, 0, 2, 0, -2.0f)},
                                              {40, Key(12, 0, 2, 0, -1.0f)}};
    // The first and last control keys are not removed, as the span to rebake needs a neighbour on
    // both sides.
    for (size_t removed = 1; removed + 1 < controls.size(); ++removed) {
        const std::vector<CameraKey> before = Baked(controls);
        std::vector<CameraKey> keys = before;
        std::vector<ControlKey> left = controls;
        left.erase(left.begin() + removed);
        std::vector<uint32_t> steps;
        for (const ControlKey& control : left) {
            steps.push_back(control.step);
        }
        // The indices refer to the shortened list, where the old neighbours now stand at removed -
        // 1 and removed. Without control 2 the steps are 0, 8, 30, 40 and the span runs from step
        // 8 to step 30.
        ASSERT_TRUE(RebakeBetween(&keys, steps, removed - 1, removed));
        const std::vector<CameraKey> expected = Baked(left);
        for (size_t index = 0; index < keys.size(); ++index) {
            const bool inside = index >= steps[removed - 1] && index <= steps[removed];
            // A full bake of the remaining control keys may also change the slopes in the spans
            // next door, so it is the reference inside the rebaked span only. Outside, the old
            // track must survive bit for bit.
            const CameraKey& want = inside ? expected[index] : before[index];
            EXPECT_EQ(0, std::memcmp(&keys[index], &want, sizeof(want)))
                << "without control " << removed << ": key " << index << (inside ? " (rebaked)" : "");
        }
    }
    std::vector<CameraKey> keys = Wavy(10);
    // Refused: a span from a control key to itself, one that runs backwards, and one ending at
    // step 10 when the last key is 9.
    EXPECT_FALSE(RebakeBetween(&keys, {0, 4, 9}, 1, 1));
    EXPECT_FALSE(RebakeBetween(&keys, {0, 4, 9}, 2, 1));
    EXPECT_FALSE(RebakeBetween(&keys, {0, 4, 10}, 0, 2));
}

}  // namespace
