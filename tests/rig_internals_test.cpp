// The rig's own fields, with the module linked into the test. Kept here, apart from the tests
// that load the module, only for what no host call shows: the clock's exact value, a clock a
// host wrote into the record, the pose kept while the model is missing, the roll (it never
// reaches the render service), a new rig's fields, and the angle blend and matrices as functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "devhost/host_entity.h"
#include "devhost/host_message.h"
#include "devhost/render_service.h"
#include "module/class_descriptor_base.h"
#include "rules/camera_matrix.h"
#include "rules/track_name.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"
#include "tests/loaded_module.h"
#include "tests/reference_camera.h"
#include "tests/tolerances.h"

using ::testing::_;

namespace {

const float kHalfTurn = static_cast<float>(reference::kPi);

class RigFieldsTest : public HostDoublesTest {
protected:
    RigFieldsTest() : model(*NewTestModel(core)) {
        rig = static_cast<Shotrig*>(ClassListHead->CreateInstance());
        ClassListHead->ClearReferences();
        rig->renderService = &render;
        rig->modelId = MakeId(40);
        ON_CALL(core, GetEntityObject(_)).WillByDefault([this](EntityId* id) -> Entity* {
            return *id == MakeId(40) ? &model : nullptr;
        });
    }
    ~RigFieldsTest() override {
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

    Shotrig* rig = nullptr;
    TestModel& model;
    devhost::RecordingRenderService render;
};

void ExpectVector(const Vector3& actual, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST_F(RigFieldsTest, NewRigStartsEmpty) {
    Shotrig* fresh = static_cast<Shotrig*>(ClassListHead->CreateInstance());
    ClassListHead->ClearReferences();
    EXPECT_EQ(fresh->keys, nullptr);
    EXPECT_EQ(fresh->playTime, 0.0f);
    EXPECT_EQ(fresh->modelId, EntityId{});
    EXPECT_EQ(fresh->characterId, EntityId{});
    EXPECT_EQ(fresh->renderService, nullptr);
    EXPECT_EQ(fresh->collideService, nullptr);
    ExpectVector(fresh->cameraPosition, 0, 0, 0, kExact);
    ExpectVector(fresh->cameraAngles, 0, 0, 0, kExact);
    EXPECT_EQ(fresh->Id, nextId);
    fresh->Destroy(1);
}

// The host's angles of a key at rest: x and the angles change sign, the yaw turns by a half
// turn, and the roll is stored though no camera shows it.
TEST_F(RigFieldsTest, StoredPoseIsTheHostsAngles) {
    SetTrack({{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    rig->Execute(0);
    ExpectVector(rig->cameraPosition, -1, 2, 3, kExact);
    EXPECT_EQ(rig->cameraAngles.x, 0.0f);
    EXPECT_TRUE(std::signbit(rig->cameraAngles.x));
    EXPECT_EQ(rig->cameraAngles.y, -kHalfTurn);
    EXPECT_TRUE(std::signbit(rig->cameraAngles.z));

    SetTrack({{0, 0, 0, 0, 0, 0.25f}, {0, 0, 0, 0, 0, 0.75f}});
    rig->playTime = 0.0f;
    rig->Execute(20);
    EXPECT_NEAR(rig->cameraAngles.z, -0.4f, kPoseTolerance);
}

// No track: the clock stands still.
TEST_F(RigFieldsTest, WithoutATrackTheClockStandsStill) {
    rig->playTime = 0.5f;
    rig->Execute(100);
    EXPECT_EQ(rig->playTime, 0.5f);
}

// Message 1 restarts the clock even when its file cannot be loaded; other codes leave it.
TEST_F(RigFieldsTest, TrackMessageRestartsTheClockAndOtherCodesLeaveIt) {
    MemoryFiles memoryFiles;
    core.fileService = &memoryFiles;
    for (const int32_t code : {2, -1, kModelLocatorMessageCode}) {
        devhost::HostMessage other;
        other.Integer(code);
        rig->playTime = 2.0f;
        rig->ProcessMessage(other);
        EXPECT_EQ(rig->playTime, 2.0f) << code;
    }
    devhost::HostMessage load;
    load.Integer(kLoadTrackMessageCode).Text("missing");
    rig->playTime = 9.0f;
    rig->ProcessMessage(load);
    EXPECT_EQ(rig->playTime, 0.0f);
    EXPECT_EQ(rig->keyCount, 0);
}

// A new rig, and one whose track name is refused, hold no keys and count none. No host call
// shows the count while there are no keys (playback reads neither then), so it is checked here.
// A null name never comes from a message; it is refused before its length is taken.
TEST_F(RigFieldsTest, NewRigsAndRefusedNamesCountNoKeys) {
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(rig->keyCount, 0);
    const std::string tooLong(233, 'n');
    for (const char* name : {static_cast<const char*>(nullptr), "..\\secret", "C:orbit", tooLong.c_str()}) {
        SetTrack({{1, 2, 3, 0, 0, 0}, {2, 3, 4, 0, 0, 0}});
        rig->LoadTrack(name);
        EXPECT_EQ(rig->keys, nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ(rig->keyCount, 0) << (name != nullptr ? name : "null");
    }
    EXPECT_FALSE(IsTrackNameAccepted(nullptr));
}

TEST_F(RigFieldsTest, ModelNotLiveKeepsTheStoredPose) {
    SetTrack({{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    rig->modelId = MakeId(99);
    rig->cameraPosition = {7, 8, 9};
    rig->Execute(50);
    EXPECT_FLOAT_EQ(rig->playTime, 0.05f);
    ExpectVector(rig->cameraPosition, 7, 8, 9, kExact);
}

// Within the first pass the clock is the plain single-precision sum: each advance is
// e x 0.001 in single precision and each sum is rounded to a float, worked here in double
// with the two roundings made explicit.
TEST_F(RigFieldsTest, FirstPassPlaysTheUnwrappedFormula) {
    SetTrack({{0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {5, 5, 5, 0, 0, 0}});
    const double factor = static_cast<double>(0.001f);
    double expected = 0.0;
    for (const uint32_t elapsed : {13u, 13u, 7u, 16u, 33u, 1u, 13u, 16u, 17u}) {
        rig->Execute(elapsed);
        const double advance = static_cast<double>(static_cast<float>(static_cast<double>(elapsed) * factor));
        expected = static_cast<double>(static_cast<float>(expected + advance));
        EXPECT_EQ(static_cast<double>(rig->playTime), expected) << elapsed;
    }
}

// A one-key track has no pass to wrap: its clock counts on.
TEST_F(RigFieldsTest, OneKeyTrackClockCountsOn) {
    SetTrack({{5, 6, 7, 0.5f, 0.25f, 0.125f}});
    rig->Execute(1000);
    rig->Execute(500);
    EXPECT_FLOAT_EQ(rig->playTime, 1.5f);
    ExpectVector(rig->cameraPosition, -5, 6, 7, kExact);
}

// A host may write the clock in the record. A negative clock wraps into the pass as a later
// one would; one that is not a time starts again; a huge one stays inside the track.
TEST_F(RigFieldsTest, ClocksAHostWroteStayInsideTheTrack) {
    const std::vector<CameraKey> keys = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}};
    const double pass = 2.0 / 15.0;
    // -4.984 s is 0.0827 s into a pass of 2/15 s: 1.24 keys along, x = 1.24.
    const double negative = static_cast<double>(-5.0f + 16 * 0.001f);
    const double wrapped = std::fmod(negative, pass) + pass;
    SetTrack(keys);
    rig->playTime = -5.0f;
    rig->Execute(16);
    EXPECT_NEAR(rig->playTime, wrapped, kRoundingTolerance);
    EXPECT_NEAR(-rig->cameraPosition.x, wrapped * 15.0, kPoseTolerance);

    const float clocks[] = {3.0e9f,
                            1.0e30f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity(),
                            -1.0e30f};
    for (float clock : clocks) {
        rig->playTime = clock;
        rig->Execute(16);
        EXPECT_TRUE(std::isfinite(rig->playTime)) << clock;
        EXPECT_GE(rig->playTime, 0.0f) << clock;
        EXPECT_LT(static_cast<double>(rig->playTime), pass) << clock;
        EXPECT_GE(-rig->cameraPosition.x, 0.0f) << clock;
        EXPECT_LE(-rig->cameraPosition.x, 2.0f) << clock;
    }
}

// The angle blend's own rules, quirks included: each input lifted once when negative, the
// result never reduced.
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
        // b lifted by a turn, and the difference by another: the short way, to 2 pi.
        {5.0f, -5.0f, 0.5f, 5.0f + (-5.0f + 6.2831855f - 5.0f + 6.2831855f) / 2},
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
                const Vec3 angles{x, y, z};
                const Vec3 position{-1.5f, 2.25f, 7};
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
