#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common_h/model_entity.h"
#include "devhost/render_service.h"
#include "module/class_descriptor_base.h"
#include "shotrig/camera_matrix.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"
#include "tests/reference_camera.h"
#include "tests/tolerances.h"

using ::testing::_;
using ::testing::Return;
using ::testing::StrEq;

namespace {

const float kHalfTurn = static_cast<float>(reference::kPi);

class FakeModel : public ModelEntity {
public:
    void Destroy(uint32_t flags) override {
        ReleaseOnExit release(this, flags);
        this->~FakeModel();
    }
    ModelNode* GetModelNode(uint32_t) override { return nullptr; }
    ModelAnimation* GetModelAnimation() override { return nullptr; }
};

class PlaybackTest : public HostDoublesTest {
protected:
    PlaybackTest() : model(*new (core.ledger.Allocate(sizeof(FakeModel), __FILE__, __LINE__)) FakeModel()) {
        rig = static_cast<Shotrig*>(ClassListHead->CreateInstance());
        ClassListHead->ClearReferences();
        rig->renderService = &render;
        rig->modelId = MakeId(40);
        rig->characterId = MakeId(41);
        ON_CALL(core, GetEntityObject(_)).WillByDefault([this](EntityId* id) -> Entity* {
            return *id == MakeId(40) ? &model : nullptr;
        });
        ON_CALL(core, GetEntityAttribute(_, StrEq(kActionTypePath)))
            .WillByDefault([this](EntityId* id, const char*) {
                return *id == MakeId(41) && hasActionType ? &actionType : nullptr;
            });
    }
    ~PlaybackTest() override {
        if (rig->keys != nullptr) {
            core.ledger.Free(rig->keys);
            rig->keys = nullptr;
        }
        rig->Destroy(1);
        model.Destroy(1);
    }

    void SetTrack(const std::vector<CameraKey>& keys) {
        if (rig->keys != nullptr) {
            core.ledger.Free(rig->keys);
        }
        rig->keys = static_cast<CameraKey*>(
            core.ledger.Allocate(static_cast<uint32_t>(keys.size() * sizeof(CameraKey)), __FILE__, __LINE__));
        std::copy(keys.begin(), keys.end(), rig->keys);
        rig->keyCount = static_cast<int32_t>(keys.size());
    }
    void SetAction(const char* value) {
        hasActionType = true;
        actionText = value != nullptr ? value : "";
        actionType = Attributes{nullptr, 0, 0, value != nullptr ? &actionText[0] : nullptr, nullptr};
    }
    void SetWorld(std::initializer_list<float> rows) {
        std::copy(rows.begin(), rows.end(), model.worldMatrix);
    }
    const devhost::CameraCall& LastCamera() {
        EXPECT_FALSE(render.calls.empty());
        return render.calls.back();
    }

    Shotrig* rig = nullptr;
    FakeModel& model;
    devhost::RecordingRenderService render;
    Attributes actionType{};
    std::string actionText;
    bool hasActionType = false;
};

void ExpectVector(const Vector3& actual, float x, float y, float z, float tolerance = kPoseTolerance) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST_F(PlaybackTest, IdleWithoutATrackOrWithoutKeys) {
    EXPECT_CALL(core, GetEntityObject(_)).Times(0);
    EXPECT_CALL(core, GetEntityAttribute(_, _)).Times(0);
    rig->playTime = 0.5f;
    rig->Execute(100);
    EXPECT_EQ(rig->playTime, 0.5f);

    rig->keys = static_cast<CameraKey*>(core.ledger.Allocate(0, __FILE__, __LINE__));
    rig->keyCount = 0;
    rig->Execute(100);
    EXPECT_EQ(rig->playTime, 0.5f);
    EXPECT_TRUE(render.calls.empty());
}

TEST_F(PlaybackTest, ModelNotLiveAdvancesTheClockOnly) {
    SetTrack({{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    rig->modelId = MakeId(99);
    rig->cameraPosition = {7, 8, 9};
    EXPECT_CALL(core, GetEntityObject(_)).Times(1);
    EXPECT_CALL(core, GetEntityAttribute(_, _)).Times(0);
    rig->Execute(50);
    EXPECT_FLOAT_EQ(rig->playTime, 0.05f);
    EXPECT_TRUE(render.calls.empty());
    ExpectVector(rig->cameraPosition, 7, 8, 9, kExact);
}

TEST_F(PlaybackTest, TwoKeyPoseAndEyeHeights) {
    struct Case {
        const char* label;
        bool hasAttribute;
        const char* value;
        float eyeY;
    } cases[] = {
        {"no attribute", false, nullptr, 3.5f},
        {"no value", true, nullptr, 3.5f},
        {"sit", true, "sit", 3.2f},
        {"SiT", true, "SiT", 3.2f},
        {"GOV", true, "GOV", 3.0f},
        {"gov", true, "gov", 3.0f},
        {"sitting", true, "sitting", 3.5f},
        {"govern", true, "govern", 3.5f},
        {"empty", true, "", 3.5f},
        {"stand", true, "stand", 3.5f},
    };
    SetTrack({{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    for (const auto& c : cases) {
        hasActionType = false;
        if (c.hasAttribute) {
            SetAction(c.value);
        }
        rig->playTime = 0.0f;
        rig->Execute(0);
        ExpectVector(rig->cameraPosition, -1, 2, 3, kExact);
        EXPECT_EQ(rig->cameraAngles.x, 0.0f) << c.label;
        EXPECT_TRUE(std::signbit(rig->cameraAngles.x)) << c.label;
        EXPECT_EQ(rig->cameraAngles.y, -kHalfTurn) << c.label;
        EXPECT_TRUE(std::signbit(rig->cameraAngles.z)) << c.label;
        const auto& camera = LastCamera();
        ExpectVector(camera.eye, -1, c.eyeY, 3);
        ExpectVector(camera.target, -1, c.eyeY, 2);
        ExpectVector(camera.up, 0, 1, 0, kExact);
    }
}

TEST_F(PlaybackTest, RotatedWorldCarriesThePose) {
    SetTrack({{1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    SetWorld({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1});
    SetAction(kLowEyeAction);
    rig->Execute(0);
    ExpectVector(LastCamera().eye, 10, 21, 31);
    ExpectVector(LastCamera().target, 9, 21, 31);
    EXPECT_EQ(model.worldMatrix[13], 20.0f);
}

TEST_F(PlaybackTest, PicksTheSegmentModuloKeyCountLessOne) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {4, 8, 12, 0, 0, 0}, {100, 100, 100, 0, 0, 0}, {200, 200, 200, 0, 0, 0}});
    rig->playTime = 0.25f;
    rig->Execute(0);
    ExpectVector(rig->cameraPosition, -3, 6, 9, kScaledPoseTolerance);
}

TEST_F(PlaybackTest, ExactKeyTimesGiveThatKeysPose) {
    SetTrack(
        {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}, {3, 3, 3, 0, 0, 0}, {4, 4, 4, 0, 0, 0}});
    rig->playTime = 0.2f;  // s = 3 exactly in single precision
    rig->Execute(0);
    ExpectVector(rig->cameraPosition, -3, 3, 3, kExact);
}

TEST_F(PlaybackTest, LoopsBackToTheFirstKey) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    std::vector<float> xs;
    for (int frame = 0; frame < 8; ++frame) {
        rig->Execute(20);
        xs.push_back(-rig->cameraPosition.x);
    }
    // 1/15 s a segment: 20, 40, 60 ms climb; 80 ms is back near the start.
    EXPECT_NEAR(xs[0], 4.5f, kClockTolerance);
    EXPECT_NEAR(xs[1], 9.0f, kClockTolerance);
    EXPECT_NEAR(xs[2], 13.5f, kClockTolerance);
    EXPECT_NEAR(xs[3], 3.0f, kClockTolerance);
    EXPECT_LT(rig->playTime, 1.0f / 15.0f);
}

TEST_F(PlaybackTest, ElapsedTimeIsUnsigned) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    rig->Execute(0xFFFFFFFFu);
    const double period = 1.0 / 15.0;
    // 4294967295 ms as a float of seconds, about 49.7 days, reduced to the pass.
    const double expected = std::fmod(static_cast<double>(static_cast<float>(4294967295u) * 0.001f), period);
    EXPECT_GE(rig->playTime, 0.0f);
    EXPECT_NEAR(rig->playTime, expected, kRoundingTolerance);
    EXPECT_NEAR(-rig->cameraPosition.x, expected * 15.0 * 15.0, kClockTolerance);
}

TEST_F(PlaybackTest, OneKeyTrackHoldsThatKey) {
    SetTrack({{5, 6, 7, 0.5f, 0.25f, 0.125f}});
    for (uint32_t elapsed : {0u, 16u, 1000u, 0xFFFFFFFFu}) {
        rig->Execute(elapsed);
        ExpectVector(rig->cameraPosition, -5, 6, 7, kExact);
        EXPECT_FLOAT_EQ(rig->cameraAngles.x, -0.5f);
        EXPECT_FLOAT_EQ(rig->cameraAngles.y, -0.25f - kHalfTurn);
        EXPECT_FLOAT_EQ(rig->cameraAngles.z, -0.125f);
    }
    EXPECT_EQ(render.calls.size(), 4u);
}

TEST_F(PlaybackTest, HugeOrNonFiniteClocksStayInsideTheTrack) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}});
    const float clocks[] = {3.0e9f,
                            1.0e30f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -5.0f};
    for (float clock : clocks) {
        rig->playTime = clock;
        rig->Execute(16);
        EXPECT_TRUE(std::isfinite(rig->playTime)) << clock;
        EXPECT_GE(-rig->cameraPosition.x, 0.0f) << clock;
        EXPECT_LE(-rig->cameraPosition.x, 2.0f) << clock;
    }
}

TEST_F(PlaybackTest, ClockKeepsItsPrecisionAfterThirtyDays) {
    std::vector<CameraKey> keys;
    for (int key = 0; key < 1001; ++key) {
        keys.push_back({static_cast<float>(key), 0, 0, 0, 0, 0});
    }
    SetTrack(keys);
    rig->Execute(2592000000u);
    EXPECT_LT(static_cast<double>(rig->playTime) * 15.0, 1000.0);
    float previous = -rig->cameraPosition.x;
    int steps = 0;
    for (int frame = 0; frame < 600; ++frame) {
        rig->Execute(16);
        const float x = -rig->cameraPosition.x;
        if (x > previous) {
            // 16 ms of track at 15 keys a second, one key a unit.
            EXPECT_NEAR(x - previous, 0.24f, kClockTolerance) << frame;
            ++steps;
        }
        previous = x;
    }
    EXPECT_GE(steps, 598);
}

TEST_F(PlaybackTest, FirstPassPlaysTheUnwrappedFormula) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {5, 5, 5, 0, 0, 0}});
    // Each advance is e x 0.001 in single precision, and each sum is rounded to a float:
    // worked here in double, with the two roundings made explicit.
    const double factor = static_cast<double>(0.001f);
    double expected = 0.0;
    for (const uint32_t elapsed : {13u, 13u, 7u, 16u, 33u, 1u, 13u, 16u, 17u}) {
        rig->Execute(elapsed);
        const double advance = static_cast<double>(static_cast<float>(static_cast<double>(elapsed) * factor));
        expected = static_cast<double>(static_cast<float>(expected + advance));
        EXPECT_EQ(static_cast<double>(rig->playTime), expected) << elapsed;
    }
}

// The pass of a 4-key track lasts 0.2 s; at its end the clock and the pose start again from
// key 0. A fifth key stands behind the track to show that it is never read.
TEST_F(PlaybackTest, TheEndOfAPassStartsTheNextAtTheFirstKey) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float clock;
        uint32_t elapsedMs;
    } cases[] = {
        {0.0f, 1000},  // the remainder of 1 s by 0.2 s rounds to the whole pass
        {0.0f, 200},   // one whole pass
        {0.0f, 400},  {0.19f, 10}, {0.1f, 100}, {0.0f, 3000},
    };
    for (const auto& c : cases) {
        SetTrack({{5, 1, 1, 0.5f, 0.5f, 0.5f},
                  {6, 2, 2, 0, 0, 0},
                  {7, 3, 3, 0, 0, 0},
                  {-5, 4, 4, 1, 1, 1},
                  {nan, nan, nan, nan, nan, nan}});
        rig->keyCount = 4;
        rig->playTime = c.clock;
        rig->Execute(c.elapsedMs);
        const std::string label = std::to_string(c.clock) + " + " + std::to_string(c.elapsedMs);
        EXPECT_GE(rig->playTime, 0.0f) << label;
        EXPECT_LT(rig->playTime * kKeysPerSecond, 3.0f) << label;
        // Within the first segment, close to key 0.
        EXPECT_NEAR(rig->cameraPosition.x, -5.0f, kClockTolerance) << label;
        EXPECT_NEAR(rig->cameraAngles.x, -0.5f, kClockTolerance) << label;
        EXPECT_FALSE(std::isnan(LastCamera().eye.x)) << label;
    }
}

// Execute may run before Init has obtained the render service: the pose is kept, no camera set.
TEST_F(PlaybackTest, BeforeInitThePoseIsKeptAndNoCameraIsSet) {
    SetTrack({{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    rig->renderService = nullptr;
    rig->Execute(16);
    ExpectVector(rig->cameraPosition, -1, 2, 3, kExact);
    EXPECT_TRUE(render.calls.empty());
}

// Eye and target as the independent reference works them out, for poses between keys with
// angles on both sides of zero, in a rotated, scaled and moved model.
TEST_F(PlaybackTest, CameraMatchesTheReference) {
    const std::vector<CameraKey> keys = {{0, 1, 4, 0.1f, 0.2f, 0.3f},
                                         {2, 0.5f, 3, -0.4f, 6.0f, 0.1f},
                                         {3, 1, 1, 0.3f, -2.5f, -1.0f},
                                         {1, 0, -2, 1.2f, 3.0f, 0}};
    SetTrack(keys);
    // A quarter turn about y, scaled by 2, moved to (10, 20, 30).
    SetWorld({0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 20, 30, 1});
    SetAction(kSittingAction);
    for (const float clock : {0.0f, 0.03f, 0.07f, 0.1f, 0.125f, 0.18f}) {
        rig->playTime = clock;
        rig->Execute(0);
        const double s = static_cast<double>(clock * kKeysPerSecond);
        const int k = static_cast<int>(std::floor(s));
        const reference::Pose pose = reference::HostPose(keys[k], keys[k + 1], s - std::floor(s));
        const reference::Camera expected = reference::CameraInWorld(pose, model.worldMatrix, 1.2);
        ExpectVector(rig->cameraPosition, pose.position.x, pose.position.y, pose.position.z, kPoseTolerance);
        ExpectVector(rig->cameraAngles, pose.angles.x, pose.angles.y, pose.angles.z, kPoseTolerance);
        const auto& camera = LastCamera();
        ExpectVector(camera.eye, expected.eye.x, expected.eye.y, expected.eye.z, kScaledPoseTolerance);
        ExpectVector(camera.target, expected.target.x, expected.target.y, expected.target.z,
                     kScaledPoseTolerance);
    }
}

TEST_F(PlaybackTest, BindAndTrackMessagesRestartTheClock) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    rig->Execute(30);
    ASSERT_GT(rig->playTime, 0.0f);
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).WillOnce(Return(0));
    EXPECT_CALL(message, ReadEntityId()).WillRepeatedly(Return(MakeId(40)));
    rig->ProcessMessage(message);
    EXPECT_EQ(rig->playTime, 0.0f);
}

TEST(LerpAngle, BlendsAlongTheShorterArc) {
    struct Case {
        float a, b, t, expected;
    } cases[] = {
        {0, kPi, 0.5f, kPi / 2},
        {kPi, 0, 0.5f, kPi / 2},
        {0, 3.2f, 0.5f, (3.2f - 6.2831855f) / 2},
        {-1, 1, 0.5f, 6.2831855f},
        {0.5f, 1.5f, 0.25f, 0.75f},
        {6.0f, 0.2f, 0.5f, 6.0f + (0.2f - 6.0f + 6.2831855f) / 2},
        {-0.0f, 0.0f, 1.0f, 0.0f},
        {-7.0f, 0.0f, 0.0f, -7.0f + 6.2831855f},
        {7.0f, 7.5f, 1.0f, 7.5f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(LerpAngle(c.a, c.b, c.t), c.expected, kPoseTolerance) << c.a << " " << c.b << " " << c.t;
    }
    EXPECT_TRUE(std::isnan(LerpAngle(std::nanf(""), 1.0f, 0.5f)));
    EXPECT_TRUE(std::isnan(LerpAngle(1.0f, std::nanf(""), 0.5f)));
    EXPECT_TRUE(std::isnan(LerpAngle(std::nanf(""), std::nanf(""), 0.0f)));
}

const float kAngles[] = {-3.0f, -1.2f, -0.3f, 0.0f, 0.4f, 1.5707964f, 2.5f, 3.1415927f};

void ExpectRotation(const Matrix4& actual, const reference::Mat3& expected, const std::string& label) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(actual.at(row, column), expected[row][column], kRoundingTolerance)
                << label << " (" << row << ", " << column << ")";
        }
        EXPECT_EQ(actual.at(row, 3), 0.0f) << label;
        EXPECT_EQ(actual.at(3, row), 0.0f) << label;
    }
    EXPECT_EQ(actual.at(3, 3), 1.0f) << label;
}

TEST(Rotations, AreThoseOfRowVectorsAboutEachAxis) {
    for (const float a : kAngles) {
        const std::string label = std::to_string(a);
        ExpectRotation(Rx(a), reference::RotationX(a), "Rx " + label);
        ExpectRotation(Ry(a), reference::RotationY(a), "Ry " + label);
        ExpectRotation(Rz(a), reference::RotationZ(a), "Rz " + label);
    }
}

TEST(CameraMatrix, IsRollThenPitchThenYawWithThePositionInRowThree) {
    for (const float x : kAngles) {
        for (const float y : kAngles) {
            for (const float z : kAngles) {
                const Matrix4 camera = CameraMatrix({x, y, z}, {1, 2, 3});
                const reference::Mat3 expected = reference::CameraRotation({x, y, z});
                const std::string label =
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
                for (int row = 0; row < 3; ++row) {
                    for (int column = 0; column < 3; ++column) {
                        EXPECT_NEAR(camera.at(row, column), expected[row][column], kPoseTolerance) << label;
                    }
                    EXPECT_EQ(camera.at(row, 3), 0.0f) << label;
                }
                EXPECT_EQ(camera.at(3, 0), 1.0f);
                EXPECT_EQ(camera.at(3, 1), 2.0f);
                EXPECT_EQ(camera.at(3, 2), 3.0f);
                EXPECT_EQ(camera.at(3, 3), 1.0f);
            }
        }
    }
}

// Playback builds only rows 2 and 3, written out; they are those of the full product.
TEST(CameraMatrix, FastRowsAreThoseOfTheProduct) {
    for (const float x : kAngles) {
        for (const float y : kAngles) {
            for (const float z : kAngles) {
                const Vector3 angles{x, y, z};
                const Vector3 position{-1.5f, 2.25f, 7};
                const Matrix4 full = CameraMatrix(angles, position);
                const Matrix4 fast = CameraMatrixLookRows(angles, position);
                const std::string label =
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
                for (int row = 2; row < 4; ++row) {
                    for (int column = 0; column < 4; ++column) {
                        EXPECT_NEAR(fast.at(row, column), full.at(row, column), kRoundingTolerance)
                            << label << " (" << row << ", " << column << ")";
                    }
                }
            }
        }
    }
}

TEST(CameraMatrix, RowVectorsAreMultipliedFromTheLeft) {
    // A quarter turn of yaw takes the x axis onto -z, and a translation row moves points.
    Matrix4 point{};
    point.at(0, 0) = 1;
    point.at(0, 3) = 1;
    Matrix4 moved = Multiply(point, Ry(1.5707964f));
    EXPECT_NEAR(moved.at(0, 0), 0, kRoundingTolerance);
    EXPECT_NEAR(moved.at(0, 2), -1, kRoundingTolerance);
    Matrix4 translate = Matrix4::Identity();
    translate.at(3, 0) = 10;
    moved = Multiply(point, translate);
    EXPECT_EQ(moved.at(0, 0), 11.0f);
    // The look row of a camera pitched down a quarter turn points along -y.
    moved = Multiply(CameraMatrix({1.5707964f, 0, 0}, {0, 0, 0}), Matrix4::Identity());
    EXPECT_NEAR(moved.at(2, 1), -1, kRoundingTolerance);
}

}  // namespace
