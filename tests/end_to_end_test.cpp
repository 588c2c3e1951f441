// The built module, loaded as a shared library by the development host, driven as the game
// would drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devhost/dev_host.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "devhost/scene_builder.h"
#include "tests/reference_camera.h"
#include "tests/temp_folder.h"
#include "tests/tolerances.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"

namespace {

const float kIdentityLocal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives each test a host with the module loaded and an empty temporary folder. A test writes its
// track files and fills in the scene first, then calls BuildScene. The order of the members
// matters: the host needs the folder's path, and the builder needs the host and the scene.
class EndToEndTest : public ::testing::Test {
protected:
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow.
    EndToEndTest() : host(folder.root()) {
        std::string error;
        loaded = host.LoadModule(devhost::DefaultModulePath(), &error);
        EXPECT_TRUE(loaded) << error;
    }
    // With all entities destroyed, any block still live is a leak. The check runs after each test,
    // also after those that make the rig fail.
    ~EndToEndTest() override {
        host.DestroyAllEntities();
        EXPECT_EQ(host.ledger().LiveCount(), 0u) << host.ledger().Report();
    }

    // The scene's model and character, then a rig bound to them that plays `track`.
    EntityId BuildScene(const std::string& track) {
        // The functions here return an id, so they too cannot use the ASSERT macros, which need a
        // void function. After a failure the test goes on with whatever id it has.
        std::string error;
        EXPECT_TRUE(builder.MakeModelAndCharacter(&error)) << error;
        EntityId rig;
        EXPECT_TRUE(builder.AddRig(track, &rig, &error)) << error;
        return rig;
    }
    // Creates a rig and runs its Init, but sends it no model, character or track. Bind and Load do
    // that separately.
    EntityId MakeRig() {
        EntityId rig;
        EXPECT_TRUE(host.CreateEntity(&rig, "Shotrig"));
        host.EntityObject(rig)->Init();
        return rig;
    }
    // Message 0 carries the model's id and then the character's. Fields are read in the order they
    // were written, so the two must not be swapped.
    void Bind(const EntityId& rig, const EntityId& model, const EntityId& character) {
        devhost::HostMessage message;
        message.Integer(0).Id(model).Id(character);
        host.Send(rig, message);
    }
    // Message 1 carries the bare track name. The module adds the folder and the extension: "walk"
    // becomes resource\animation\walk.cam.
    void Load(const EntityId& rig, const std::string& track) {
        devhost::HostMessage message;
        message.Integer(1).Text(track);
        host.Send(rig, message);
    }

    TempFolder folder;
    devhost::DevHost host;
    bool loaded = false;
    records::Scene scene;
    devhost::SceneBuilder builder{host, scene};
};

TEST_F(EndToEndTest, ModuleOffersTheOneClass) {
    EXPECT_EQ(host.ClassNames(), std::vector<std::string>{"Shotrig"});
}

TEST_F(EndToEndTest, LifecycleThroughTheHostLeavesNothingBehind) {
    folder.WriteTrack("walk", {{0, 1, 2, 0, 0, 0}, {1, 1, 2, 0, 0, 0}});
    const EntityId rig = BuildScene("walk");
    EXPECT_EQ(host.LayerMembers("execute"), std::vector<EntityId>{rig});
    EXPECT_EQ(host.files().requestedPaths(), std::vector<std::string>{"resource\\animation\\walk.cam"});
    for (int frame = 0; frame < 10; ++frame) {
        host.RunFrame(16);
    }
    // One camera for each of the 10 frames.
    EXPECT_EQ(host.render().calls.size(), 10u);
    EXPECT_TRUE(host.DeleteEntity(rig));
    // Deleting the rig must give the service back exactly once, and the track file must be closed
    // by then.
    EXPECT_EQ(host.counters().serviceFrees["coll"], 1);
    EXPECT_EQ(host.files().OpenCount(), 0u);
}

TEST_F(EndToEndTest, FatalRaiseReachesTheHost) {
    host.SetServiceMissing("coll", true);
    EntityId rig;
    ASSERT_TRUE(host.CreateEntity(&rig, "Shotrig"));
    try {
        host.EntityObject(rig)->Init();
        // Reached only if Init returns normally, which would mean that the error was not raised.
        FAIL() << "Init returned";
    } catch (const _EXS& raised) {
        EXPECT_STREQ(raised.text, "\"No service: collide\"");
        EXPECT_EQ(raised.code, 0);
    }
    EXPECT_EQ(host.counters().exceptionsRaised, 1u);
    ASSERT_EQ(host.traceLines().size(), 3u);
    EXPECT_EQ(host.traceLines()[0], "User Rised Exception");
    // rfind with position 0 tests whether the text starts with this prefix. The line number after
    // it is left out, since it moves whenever the module's source is edited.
    EXPECT_EQ(host.traceLines()[1].rfind("shotrig/shotrig.cpp line ", 0), 0u);
    EXPECT_EQ(host.traceLines()[2], "\"No service: collide\"");
    // The rig did not join the layer, so no frame will run it half set up. The fixture still
    // destroys it and expects it to leave no memory behind.
    EXPECT_TRUE(host.LayerMembers("execute").empty());
}

TEST_F(EndToEndTest, NamesOutsideTheTrackFolderOpenNothing) {
    // From resource/animation, two steps up lead to this file, so the first two names would reach
    // it if they were followed.
    folder.WriteFile("secret.cam", std::string(48, 's'));
    const EntityId rig = MakeRig();
    for (const char* name : {"../../secret", "..\\..\\secret", "C:\\secret", "\\secret"}) {
        Load(rig, name);
    }
    // The module rejects these names itself, before it asks the host for any file.
    EXPECT_TRUE(host.files().requestedPaths().empty());
    // A subfolder of the track folder is allowed, so a separator alone does not get a name
    // refused.
    Load(rig, "sub\\deeper");
    EXPECT_EQ(host.files().requestedPaths().size(), 1u);
}

// Track names are UTF-8 bytes from the game to the disk, on Linux and on Windows alike.
TEST_F(EndToEndTest, Utf8TrackNamesOpenTheSameFileOnEveryPlatform) {
    // There is no track of this name, so the rig is bound but has nothing to play until the loop
    // loads one.
    const EntityId rig = BuildScene("none");
    for (const char* name : {"caf\xC3\xA9", "Fahrt \xC3\xBC\xC3\x9F", "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9",
                             "sub/\xF0\x9F\x8E\xA5"}) {
        const std::filesystem::path file =
            folder.path() / "resource" / "animation" / std::filesystem::u8path(std::string(name) + ".cam");
        // The last name lies in a subfolder, which has to exist before the file can be written.
        std::filesystem::create_directories(file.parent_path());
        // With two equal keys the pose is the same at all times, so the eye can be checked without
        // regard to the clock.
        const CameraKey keys[2] = {{7, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}};
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(keys), sizeof(keys));
        Load(rig, name);
        const uint64_t before = host.render().count;
        host.RunFrame(16);
        ASSERT_EQ(host.render().count, before + 1) << name;
        // The eye's x is the key's, mirrored.
        EXPECT_EQ(host.render().last.eye.x, -7.0f) << name;
        // Removed so that a later name cannot pass by opening an earlier file.
        std::filesystem::remove(file);
    }
}

TEST_F(EndToEndTest, TrackFilesOfZeroToFiftyBytesPlayOrStayIdle) {
    const EntityId rig = BuildScene("sized");
    for (size_t size = 0; size <= 50; ++size) {
        std::string bytes(size, '\0');
        for (size_t index = 0; index < size; ++index) {
            // A fixed pattern of varied bytes. A float is infinite or NaN only if its top byte is
            // 0x7F or 0xFF, and none of the twelve top bytes here is. That matters because a track
            // with such a value would not play at all.
            bytes[index] = static_cast<char>(index * 37 + 11);
        }
        folder.WriteFile("resource/animation/sized.cam", bytes);
        Load(rig, "sized");
        const size_t before = host.render().calls.size();
        for (int frame = 0; frame < 5; ++frame) {
            host.RunFrame(40);
        }
        // No whole key: idle. One key or more: a camera every frame, whatever the floats hold.
        EXPECT_EQ(host.render().calls.size() - before, size < 24 ? 0u : 5u) << size;
    }
}

TEST_F(EndToEndTest, NonFiniteKeysLoadNothingAndPlaceNoCamera) {
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // The last key is wholly finite, yet it does not save the track: one bad value is enough to
    // refuse all of it.
    folder.WriteTrack("broken", {{nan, 1, 2, inf, -inf, nan}, {1, inf, 3, 0, nan, 0}, {0, 0, 0, 0, 0, 0}});
    BuildScene("broken");
    for (int frame = 0; frame < 20; ++frame) {
        // Steps of almost 2^32 ms overflow a 32-bit count of milliseconds. Even so, no camera may
        // appear.
        host.RunFrame(0xFFFFFFFFu - static_cast<uint32_t>(frame));
    }
    EXPECT_EQ(host.render().calls.size(), 0u);
}

// Eye and target as the playback algorithm gives them, worked in double.
void HandCamera(const std::vector<CameraKey>& keys, double clock, const float* world, double height,
                double* eye, double* target) {
    // Keys pass at 15 a second. At a clock of 0.05 s this is 0.75, so the camera is three quarters
    // of the way from key 0 to key 1.
    const double s = clock * 15.0;
    const double n = std::floor(s);
    // Four keys have three segments, so k runs from 0 to 2 and k + 1 stays within the list. At
    // least two keys are needed, as one would make the divisor 0.
    const size_t k = static_cast<size_t>(std::fmod(n, static_cast<double>(keys.size() - 1)));
    const double f = s - n;
    const CameraKey& a = keys[k];
    const CameraKey& b = keys[k + 1];
    const double p[3] = {-(f * b.x + (1 - f) * a.x), f * b.y + (1 - f) * a.y, f * b.z + (1 - f) * a.z};
    // Angles blend along the shorter arc: from 6.0 to 0.5 they go up through two pi, about 0.78,
    // and not back down by 5.5. With both angles 0 the yaw is minus pi and the camera looks along
    // -z.
    const double pitch = -reference::ShorterArcBlend(a.ax, b.ax, f);
    const double yaw = -reference::ShorterArcBlend(a.ay, b.ay, f) - reference::kPi;
    const double look[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch),
                            std::cos(pitch) * std::cos(yaw)};
    // Points are row vectors: rows 0 to 2 of the world matrix are its axes, and elements 12 to 14
    // its position. The height is added to y in the world and so is not scaled by the model. The
    // direction takes no translation and is not normalised, so a model scaled by 2 puts the target
    // 2 away from the eye.
    for (int column = 0; column < 3; ++column) {
        eye[column] = world[12 + column] + (column == 1 ? height : 0.0);
        double direction = 0;
        for (int row = 0; row < 3; ++row) {
            eye[column] += p[row] * world[4 * row + column];
            direction += look[row] * world[4 * row + column];
        }
        target[column] = eye[column] + direction;
    }
}

TEST_F(EndToEndTest, CameraFollowsTheTrackInTheModelsFrameFrameByFrame) {
    const std::vector<CameraKey> keys = {{0, 0, 4, 0, 0, 0},
                                         {2, 0.5f, 3, 0.2f, 1.0f, 0.1f},
                                         {3, 1, 1, -0.3f, 6.0f, 0},
                                         {1, 0, -2, 0.1f, 0.5f, 0}};
    folder.WriteTrack("swing", keys);
    scene.actType = "Sit";
    // A quarter turn about y, scaled by 2, moved to (10, 20, 30).
    const float world[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 20, 30, 1};
    std::copy(world, world + 16, scene.world.begin());
    BuildScene("swing");
    for (int frame = 1; frame <= 40; ++frame) {
        host.RunFrame(17);
        ASSERT_EQ(host.render().calls.size(), static_cast<size_t>(frame));
        const devhost::CameraCall& call = host.render().calls.back();
        double eye[3], target[3];
        // Three segments at 15 a second take 0.2 s, and then the track starts over: frame 12 is at
        // 0.204 s and so plays at 0.004 s. 40 frames of 17 ms cover more than three passes. 1.2 is
        // the eye height expected for this act type.
        HandCamera(keys, std::fmod(frame * 0.017, 0.2), world, 1.2, eye, target);
        EXPECT_NEAR(call.eye.x, eye[0], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(call.eye.y, eye[1], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(call.eye.z, eye[2], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(call.target.x, target[0], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(call.target.y, target[1], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(call.target.z, target[2], kScaledPoseTolerance) << frame;
        EXPECT_EQ(call.up.y, 1.0f);
    }
}

// Multiplies two 4 by 4 matrices stored row by row. With row vectors the product applies a first
// and then b. The output must not be either input, as it is written while they are still being
// read.
void Multiply(const double* a, const double* b, double* out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[4 * r + c] = 0;
            for (int k = 0; k < 4; ++k) {
                out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
            }
        }
    }
}

TEST_F(EndToEndTest, RealizeKeepsTheAttachedModelsOnTheLocators) {
    folder.WriteTrack("still", {{0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}});
    // The 7s stand in the fourth column, which an affine matrix has as 0, 0, 0, 1. They are there
    // to show that the module does not use them.
    const float fallLocal[16] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0.5f, 1, 0, 7};
    records::SceneLocator fall{"fall", 1, {}};
    std::copy(fallLocal, fallLocal + 16, fall.local.begin());
    scene.locators = {{"sabel", 0, records::kIdentityMatrix}, fall};
    scene.bones.resize(2, records::kIdentityMatrix);
    scene.realize = true;
    BuildScene("still");
    devhost::HostModel* followed = host.Model(builder.model());

    for (int frame = 0; frame < 12; ++frame) {
        const float turn = 0.2f * static_cast<float>(frame);
        const std::vector<float> bone0 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
        const std::vector<float> bone1 = {std::cos(turn),
                                          std::sin(turn),
                                          0,
                                          0,
                                          -std::sin(turn),
                                          std::cos(turn),
                                          0,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          0,
                                          2,
                                          static_cast<float>(frame),
                                          1};
        // Bones and world matrix change before each frame, so a model that kept last frame's
        // place, or followed the wrong bone, would be off.
        followed->SetBones({bone0, bone1});
        const float world[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, static_cast<float>(frame), 0, 5, 1};
        std::copy(world, world + 16, followed->worldMatrix);
        host.RunFrame(33);

        const std::vector<EntityId> models = host.EntitiesOfClass("modelr");
        ASSERT_EQ(models.size(), 3u);
        // The first model is the scene's own, and the two attached ones follow it. The one checked
        // against the fall locator and bone 1 comes before the one on bone 0.
        const struct {
            const float* local;
            const std::vector<float>* bone;
            const EntityId& id;
        } attached[] = {{fallLocal, &bone1, models[1]}, {kIdentityLocal, &bone0, models[2]}};
        for (const auto& entry : attached) {
            double l[16], b[16], m[16], x[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            for (int index = 0; index < 16; ++index) {
                // Sets the fourth column to 0, 0, 0, 1 in place of what the locator holds there.
                l[index] = index % 4 == 3 ? (index == 15 ? 1 : 0) : entry.local[index];
                b[index] = (*entry.bone)[static_cast<size_t>(index)];
                m[index] = world[index];
            }
            double lb[16], lbx[16], expected[16];
            // The order is locator, bone, mirror in x, world. On frame 0 the fall locator's origin
            // (0.5, 1, 0) is moved by the bone to (0.5, 3, 0), mirrored to (-0.5, 3, 0), and
            // turned and moved by the world matrix to (0, 3, 5.5).
            Multiply(l, b, lb);
            Multiply(lb, x, lbx);
            Multiply(lbx, m, expected);
            const float* actual = host.Model(entry.id)->worldMatrix;
            for (int index = 0; index < 16; ++index) {
                EXPECT_NEAR(actual[index], expected[index], kPoseTolerance)
                    << "frame " << frame << " element " << index;
            }
        }
    }
    // The text goes to the model that is checked against the fall locator above, not to the one on
    // bone 0.
    EXPECT_EQ(host.Model(host.EntitiesOfClass("modelr")[1])->lastMessageText, "sabel");
    EXPECT_EQ(host.LayerMembers("realize").size(), 3u);
}

// A file that cannot be opened gives an empty string and no error, so callers have to notice that
// themselves.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The sample scene gives the recorded rows on every platform.
TEST(SampleScene, MatchesTheRecordedReplay) {
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadFile(SHOTRIG_SOURCE_DIR "/scenes/sample.json"), &scene, &error))
        << error;
    // Overrides the scene's own length to match the number of recorded rows.
    scene.frames = 30;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    std::istringstream golden(ReadFile(SHOTRIG_SOURCE_DIR "/tests/golden/sample_30_frames.jsonl"));
    std::string line;
    size_t frame = 0;
    while (std::getline(golden, line)) {
        // Stops before the indexing below if the replay gave fewer frames than were recorded.
        ASSERT_LT(frame, result.frames.size());
        const nlohmann::json expected = nlohmann::json::parse(line);
        // The frame is written as a row and parsed again, so the names and layout of the row are
        // checked along with its numbers.
        const nlohmann::json actual = nlohmann::json::parse(rows::JsonLine(result.frames[frame], true));
        EXPECT_EQ(actual["frame"], expected["frame"]);
        EXPECT_EQ(actual["time_ms"], expected["time_ms"]);
        for (const char* part : {"eye", "target", "up"}) {
            for (size_t axis = 0; axis < 3; ++axis) {
                // A tolerance is needed because sines and cosines may differ in their last digits
                // from one platform's math library to another.
                EXPECT_NEAR(actual["camera"][part][axis].get<double>(),
                            expected["camera"][part][axis].get<double>(), kPoseTolerance)
                    << "frame " << frame + 1 << " " << part;
            }
        }
        for (size_t entry = 0; entry < 2; ++entry) {
            for (size_t index = 0; index < 16; ++index) {
                EXPECT_NEAR(actual["attached"][entry][index].get<double>(),
                            expected["attached"][entry][index].get<double>(), kPoseTolerance);
            }
        }
        ++frame;
    }
    // Without this count, a missing or shortened recording would pass, since the loop would simply
    // end early.
    EXPECT_EQ(frame, 30u);
}

}  // namespace
