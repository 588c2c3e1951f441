/*
 * Turns sparse control keys into one key a step, and spreads the edit of one key over its
 * neighbours. Each of the six numbers of a key is worked on alone, by index and in doubles, and
 * Difference makes angles turn the short way. MoveControlKey checks its steps and leaves the work
 * to MoveKey; RebakeBetween gathers control keys from the track, bakes them with BakeControlKeys
 * and copies back the wanted part. Nothing is kept between calls: the track belongs to the caller
 * and is changed in place.
 */
#include "rules/bake.h"

#include <algorithm>
#include <cmath>

#include "rules/clock.h"
#include "rules/matrix.h"

namespace {

constexpr size_t kFields = 6;
// The angles are the last three numbers of a key.
constexpr size_t kFirstAngle = 3;
constexpr double kTwoPiDouble = 2 * kPiDouble;

// The order must match FieldOf's and keep the angles from kFirstAngle on, or Difference would wrap
// positions. The pointer leads into `key` itself, so writing through it changes the key.
float* Field(CameraKey& key, size_t field) {
    float* const fields[kFields] = {&key.x, &key.y, &key.z, &key.ax, &key.ay, &key.az};
    return fields[field];
}
double FieldOf(const CameraKey& key, size_t field) {
    const float fields[kFields] = {key.x, key.y, key.z, key.ax, key.ay, key.az};
    return static_cast<double>(fields[field]);
}

// An angle's change brought within (-half a turn, half a turn].
double ShortTurn(double change) {
    // fmod keeps the sign and leaves less than a whole turn, so one correction is enough: 358
    // degrees becomes -2, and -180 becomes 180.
    double turn = std::fmod(change, kTwoPiDouble);
    if (turn > kPiDouble) {
        turn -= kTwoPiDouble;
    } else if (turn <= -kPiDouble) {
        turn += kTwoPiDouble;
    }
    return turn;
}

double Difference(const CameraKey& from, const CameraKey& to, size_t field) {
    const double change = FieldOf(to, field) - FieldOf(from, field);
    return field >= kFirstAngle ? ShortTurn(change) : change;
}

template <typename Steps>
bool Rising(const Steps& steps, size_t count) {
    for (size_t index = 1; index < count; ++index) {
        // Equal steps fail as falling ones do, which keeps every span at least one step long for
        // the divisions by it. No steps, or a single one, count as rising.
        if (!(steps(index - 1) < steps(index))) {
            return false;
        }
    }
    return true;
}

bool FitsTrack(const std::vector<uint32_t>& steps, size_t keyCount) {
    // As the steps rise, the last is the largest, and testing it alone covers them all: {0, 4, 9}
    // fits 10 keys, {0, 4, 10} does not.
    return Rising([&](size_t index) { return steps[index]; }, steps.size()) &&
           (steps.empty() || steps.back() < keyCount);
}

// The slope at an inner control key from the spans either side, in change a step.
double LimitedSlope(double changeBefore, double stepsBefore, double changeAfter, double stepsAfter) {
    const double before = changeBefore / stepsBefore;
    const double after = changeAfter / stepsAfter;
    // A product that is not positive means the number turns round here or is flat on one side.
    if (!(before * after > 0)) {
        return 0;
    }
    // A change of 1 over 1 step, then 10 over 2, gives slopes 1 and 5; the joint slope 11/3 is cut
    // to 3, three times the gentler.
    const double slope = (changeBefore + changeAfter) / (stepsBefore + stepsAfter);
    const double most = 3 * std::min(std::abs(before), std::abs(after));
    return std::clamp(slope, -most, most);
}

}  // namespace

std::vector<uint32_t> ControlStepsAt(const std::vector<double>& seconds, uint32_t keyCount) {
    std::vector<uint32_t> steps;
    if (keyCount == 0) {
        return steps;
    }
    steps.reserve(seconds.size() + 2);
    // Both ends go in unconditionally. The sort and unique below drop repeats, so a track of one
    // key gives just {0}.
    steps.push_back(0);
    steps.push_back(keyCount - 1);
    for (const double time : seconds) {
        const double step = std::round(time * static_cast<double>(kKeysPerSecond));
        if (std::isfinite(step)) {
            // The clamp comes before the cast because converting a double outside the range of
            // uint32_t is undefined. At 15 keys a second, 1.02 s is 15.3 and lands on step 15.
            steps.push_back(static_cast<uint32_t>(std::clamp(step, 0.0, static_cast<double>(keyCount - 1))));
        }
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

bool BakeControlKeys(const std::vector<ControlKey>& controls, std::vector<CameraKey>* keys) {
    keys->clear();
    if (!Rising([&](size_t index) { return controls[index].step; }, controls.size())) {
        return false;
    }
    if (controls.empty()) {
        return true;
    }
    const size_t count = controls.size();
    // Both end steps are included: control keys at 4 and 10 make 7 keys. A single control key
    // makes one, written by the last assignment of the field loop.
    keys->resize(static_cast<size_t>(controls.back().step - controls.front().step) + 1);
    std::vector<double> change(count), slope(count);
    for (size_t field = 0; field < kFields; ++field) {
        for (size_t index = 0; index + 1 < count; ++index) {
            change[index] = Difference(controls[index].key, controls[index + 1].key, field);
        }
        slope.front() = 0;
        slope.back() = 0;
        for (size_t index = 1; index + 1 < count; ++index) {
            // Unsigned subtraction cannot wrap here, since the steps were found to rise.
            const double before = controls[index].step - controls[index - 1].step;
            const double after = controls[index + 1].step - controls[index].step;
            slope[index] = LimitedSlope(change[index - 1], before, change[index], after);
        }
        for (size_t index = 0; index + 1 < count; ++index) {
            const uint32_t from = controls[index].step;
            const double span = controls[index + 1].step - from;
            const double start = FieldOf(controls[index].key, field);
            // Each span stops short of its second control key, which the next span writes as its
            // own start; the very last one is written after the loop.
            for (uint32_t step = from; step < controls[index + 1].step; ++step) {
                // With zero slopes, a span of 4 and a change of 8, the first step has u = 0.25 and
                // an offset of 0.15625 * 8 = 1.25.
                const double u = (step - from) / span;
                const double u2 = u * u, u3 = u2 * u;
                // The Hermite basis, with the start's own value added last so that it is exact there.
                const double offset = (u3 - 2 * u2 + u) * span * slope[index] +
                                      (3 * u2 - 2 * u3) * change[index] + (u3 - u2) * span * slope[index + 1];
                *Field((*keys)[step - controls.front().step], field) = static_cast<float>(start + offset);
            }
        }
        *Field(keys->back(), field) = static_cast<float>(FieldOf(controls.back().key, field));
    }
    return true;
}

double FalloffWeight(double distance, double radius) {
    const double away = std::abs(distance);
    // The negated test also sends a NaN radius here.
    if (!(radius > 0)) {
        return away == 0 ? 1 : 0;
    }
    const double u = away / radius;
    if (u >= 1) {
        return 0;
    }
    // At distance 1 of radius 4, u is 0.25 and the weight 1 - 0.0625 * 2.5 = 0.84375.
    return 1 - u * u * (3 - 2 * u);
}

CameraKey KeyChange(const CameraKey& from, const CameraKey& to) {
    CameraKey change{};
    for (size_t field = 0; field < kFields; ++field) {
        *Field(change, field) = static_cast<float>(Difference(from, to, field));
    }
    return change;
}

void MoveKey(std::vector<CameraKey>* keys, size_t at, const CameraKey& to, double before, double after) {
    if (at >= keys->size()) {
        return;
    }
    // The change is taken once, before any key moves, so every follower gets a share of the same
    // edit.
    double change[kFields];
    for (size_t field = 0; field < kFields; ++field) {
        change[field] = Difference((*keys)[at], to, field);
    }
    // Angles are added to without wrapping: a yaw of 179 degrees taking half of a 4 degree change
    // becomes 181, not -179.
    const auto follow = [&](size_t index, double distance, double radius) {
        const double weight = FalloffWeight(distance, radius);
        for (size_t field = 0; field < kFields; ++field) {
            float* value = Field((*keys)[index], field);
            *value = static_cast<float>(static_cast<double>(*value) + change[field] * weight);
        }
    };
    // `distance <= at` keeps the unsigned index from passing below key 0. A key exactly `before`
    // steps away stays still.
    for (size_t distance = 1; distance <= at && static_cast<double>(distance) < before; ++distance) {
        follow(at - distance, static_cast<double>(distance), before);
    }
    for (size_t distance = 1; at + distance < keys->size() && static_cast<double>(distance) < after;
         ++distance) {
        follow(at + distance, static_cast<double>(distance), after);
    }
    (*keys)[at] = to;
}

bool MoveControlKey(std::vector<CameraKey>* keys, const std::vector<uint32_t>& steps, size_t which,
                    const CameraKey& to) {
    if (which >= steps.size() || !FitsTrack(steps, keys->size())) {
        return false;
    }
    // The radii are the spans to the neighbouring control keys: with steps {0, 6, 10} and `which`
    // 1, keys 1 to 5 and 7 to 9 follow. At an end of `steps` the radius is 0 and nothing moves on
    // that side.
    const double before = which > 0 ? steps[which] - steps[which - 1] : 0;
    const double after = which + 1 < steps.size() ? steps[which + 1] - steps[which] : 0;
    MoveKey(keys, steps[which], to, before, after);
    return true;
}

bool RebakeBetween(std::vector<CameraKey>* keys, const std::vector<uint32_t>& steps, size_t first,
                   size_t last) {
    if (!(first < last) || last >= steps.size() || !FitsTrack(steps, keys->size())) {
        return false;
    }
    // The slopes at `first` and `last` need one control key beyond each, where there is one.
    const size_t low = first > 0 ? first - 1 : first;
    const size_t high = std::min(last + 1, steps.size() - 1);
    std::vector<ControlKey> controls;
    for (size_t index = low; index <= high; ++index) {
        // Control keys are copied out of the track, so the copy back below cannot disturb the
        // bake's input.
        controls.push_back({steps[index], (*keys)[steps[index]]});
    }
    std::vector<CameraKey> baked;
    BakeControlKeys(controls, &baked);
    // baked[0] stands at steps[low], hence the offsets. With steps {0, 5, 12, 20}, `first` 1 and
    // `last` 2, keys 0 to 20 are baked but only 5 to 12 copied; the outer spans serve the slopes
    // alone.
    std::copy(baked.begin() + (steps[first] - steps[low]), baked.begin() + (steps[last] - steps[low]) + 1,
              keys->begin() + steps[first]);
    return true;
}
