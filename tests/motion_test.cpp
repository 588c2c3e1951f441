// The followed model's motion: read from and written to the scene file, refused by name when it
// cannot be played, and played by the development host so that the rig rides the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "devhost/scene_builder.h"
#include "tests/temp_folder.h"
#include "tests/tolerances.h"
#include "tools/formats/scene_file.h"

namespace {

// Row-vector layout: the move sits in elements 12, 13 and 14 and the rest stays the identity. The
// tests rely on this when they read element 12 as x, 13 as y and 14 as z.
records::Matrix16 Translation(float x, float y, float z) {
    records::Matrix16 matrix = records::kIdentityMatrix;
    matrix[12] = x;
    matrix[13] = y;
    matrix[14] = z;
    return matrix;
}

// Compares bytes, not values, so -0.0f and 0.0f count as different although == calls them equal.
// The round trip test needs that strictness for its signed zero and its tiny values.
bool SameBits(const records::Matrix16& left, const records::Matrix16& right) {
    return std::memcmp(left.data(), right.data(), sizeof(float) * left.size()) == 0;
}

TEST(SceneMotion, ReadsTheRateAndTheKeysOfWorldAndBones) {
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(R"({"model": {"motion": {"rate": 15,
        "world": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], [1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1]],
        "bones": [[[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1]],
                  [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,3,0,1]]]},
        "locators": [{"name": "fall", "bone": 1}]}})",
                                  &scene, &error))
        << error;
    // An ASSERT, because the lines after it dereference the optional motion.
    ASSERT_TRUE(scene.motion);
    EXPECT_EQ(scene.motion->rate, 15.0);
    ASSERT_EQ(scene.motion->world.size(), 2u);
    // The second world key ends in 1,0,0,1, so its element 12, the move along x, is 1.
    EXPECT_EQ(scene.motion->world[1][12], 1.0f);
    ASSERT_EQ(scene.motion->bones.size(), 2u);
    ASSERT_EQ(scene.motion->bones[1].size(), 2u);
    // The outer index is the key and the inner one the bone. Key 1 holds an identity for bone 0
    // and a matrix ending in 0,3,0,1 for bone 1, which puts 3 in element 13.
    EXPECT_EQ(scene.motion->bones[1][1][13], 3.0f);
    // The locator names bone 1, which is valid only because every key holds two bones; the check
    // has to count the bones of the motion, as the scene gives no still ones.
    EXPECT_TRUE(devhost::CheckScene(scene, &error)) << error;
    // With moving world keys the start world is key 0, bit for bit, and not the scene's still
    // world.
    EXPECT_TRUE(SameBits(records::StartWorld(scene), scene.motion->world[0]));
}

// A motion that cannot be played is refused by the key that is wrong, by the reader or, for what
// only the whole scene shows, by the check before the play.
TEST(SceneMotion, MotionThatCannotBePlayedIsRefusedByName) {
    // An identity matrix as JSON text. It holds no line break, so the line numbers expected below
    // depend only on the \n written into each case.
    const std::string id = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"{\"model\": {\"motion\": {\"rate\": 0, \"world\": [" + id + "]}}}",
         "key \"model.motion.rate\" (line 1): expected keys a second"},
        {"{\"model\": {\"motion\": {\"rate\": -15, \"world\": [" + id + "]}}}", "key \"model.motion.rate\""},
        {"{\"model\": {\"motion\": {\"rate\": \"15\", \"world\": [" + id + "]}}}",
         "key \"model.motion.rate\""},
        {"{\"model\": {\"motion\": {\"rate\": 2000000, \"world\": [" + id + "]}}}", "from 0.001 to 1000000"},
        {"{\"model\": {\"motion\": {\"world\": [" + id + "]}}}",
         "key \"model.motion\" (line 1): needs a rate"},
        {"{\"model\": {\"motion\": {\"rate\": 15}}}", "key \"model.motion\" (line 1): needs world or bones"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"world\": []}}}", "key \"model.motion.world\""},
        {"{\"model\": {\"motion\": [15]}}", "key \"model.motion\" (line 1): expected an object"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"speed\": 2, \"world\": [" + id + "]}}}",
         "key \"model.motion.speed\" (line 1): unknown key"},
        // A matrix of 15 floats, one that is not a number, one past the largest float.
        {"{\"model\": {\"motion\": {\"rate\": 15, \"world\": [" + id +
             ",\n [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0]]}}}",
         "key \"model.motion.world[1]\" (line 2): expected an array of 16 numbers"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"world\": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,null,1]]}}}",
         "key \"model.motion.world[0]\" (line 1): element 14 is not a number"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"world\": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,1e39,1]]}}}",
         "key \"model.motion.world[0]\" (line 1): element 14 does not fit a 32-bit float"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"bones\": [[" + id + "],\n [" + id + "," + id + "]]}}}",
         "key \"model.motion.bones[1]\" (line 2): 2 bones; key 0 has 1"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"bones\": [[" + id + "], []]}}}",
         "key \"model.motion.bones[1]\" (line 1): expected an array of bone matrices"},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"bones\": [" + id + "]}}}",
         "key \"model.motion.bones[0]\""},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"bones\": [[[1, 2]]]}}}",
         "key \"model.motion.bones[0][0]\""},
        {"{\"model\": {\"motion\": {\"rate\": 15, \"world\": [" + id + "," + id + "], \"bones\": [[" + id +
             "]]}}}",
         "key \"model.motion.bones\" (line 1): 1 keys; model.motion.world has 2"},
        // A part of the model is still or moving.
        {"{\"model\": {\"world\": " + id + ",\n \"motion\": {\"rate\": 15, \"world\": [" + id + "]}}}",
         "key \"model.world\" (line 1): also given as model.motion.world"},
        {"{\"model\": {\"bones\": [" + id + "],\n \"motion\": {\"rate\": 15, \"bones\": [[" + id + "]]}}}",
         "key \"model.bones\" (line 1): also given as model.motion.bones"},
        // A locator on a bone the moving skeleton does not have.
        {"{\"model\": {\"locators\": [{\"name\": \"sabel\", \"bone\": 1}],\n \"motion\": {\"rate\": 15, "
         "\"bones\": "
         "[[" +
             id + "]]}}}",
         "key \"model.locators[0].bone\": bone 1 does not exist; the model has 1 in every key of "
         "model.motion.bones"},
    };
    for (const auto& c : cases) {
        records::Scene scene;
        std::string error;
        const bool read = tools::ParseScene(c.text, &scene, &error);
        // The check runs only on a scene that was read, so a refusal by the reader leaves its own
        // message in error. Either stage may refuse; the case fails only when both accept.
        EXPECT_FALSE(read && devhost::CheckScene(scene, &error)) << c.text;
        // The expected text is searched as a substring. Some cases therefore pin the key, line and
        // reason, and others no more than the key's name or the allowed range.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << "\ngave: " << error;
    }
}

// Scenes made in code, as the glTF tools make them, are checked for what no file can hold.
TEST(SceneMotion, MotionMadeInCodeIsCheckedBeforeThePlay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The valid starting point: two keys for world and for bones, one bone in each. Every case but
    // the one without keys copies it and spoils one thing, so that the refusal can have no other
    // cause.
    records::SceneMotion good;
    good.rate = 15;
    good.world = {records::kIdentityMatrix, Translation(1, 0, 0)};
    good.bones = {{records::kIdentityMatrix}, {Translation(0, 1, 0)}};
    struct Case {
        const char* what;
        records::SceneMotion motion;
        const char* expected;
    };
    std::vector<Case> cases;
    cases.push_back({"NaN in a world key", good, "key \"model.motion.world[1]\": element 5 is not a finite"});
    // The push copies good into the vector, and back() then spoils that copy alone. Good must stay
    // untouched for the cases after it and for the acceptance at the end.
    cases.back().motion.world[1][5] = nan;
    cases.push_back(
        {"infinity in a bone", good, "key \"model.motion.bones[0][0]\": element 12 is not a finite"});
    cases.back().motion.bones[0][0][12] = -infinity;
    cases.push_back(
        {"a bone count unlike the first key's", good, "key \"model.motion.bones[1]\": 2 bones; key 0 has 1"});
    // Key 1 now has two bones while key 0 still has one; the message measures each key against key
    // 0.
    cases.back().motion.bones[1].push_back(records::kIdentityMatrix);
    cases.push_back({"keys of world and bones apart", good, "key \"model.motion.bones\": 3 keys"});
    // A third key of bones against two of world. The new key has one bone like the others, so the
    // bone count cannot be what is refused.
    cases.back().motion.bones.push_back({records::kIdentityMatrix});
    cases.push_back({"a rate of NaN", good, "key \"model.motion.rate\""});
    cases.back().motion.rate = std::nan("");
    cases.push_back({"no rate", good, "key \"model.motion.rate\""});
    cases.back().motion.rate = 0;
    // The rate of 15 is valid here, which leaves the two empty lists as the reason for the
    // refusal.
    cases.push_back(
        {"no keys", records::SceneMotion{15, {}, {}}, "key \"model.motion\": needs world or bones"});
    for (const Case& c : cases) {
        records::Scene scene;
        scene.motion = c.motion;
        std::string error;
        EXPECT_FALSE(devhost::CheckScene(scene, &error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << " gave: " << error;
    }
    // The unspoiled motion has to pass. Without this, a check that refused every motion would
    // satisfy the cases whose text happened to match.
    records::Scene scene;
    scene.motion = good;
    std::string error;
    EXPECT_TRUE(devhost::CheckScene(scene, &error)) << error;
}

TEST(SceneMotion, WrittenMotionReadsBackAsTheSame) {
    // The values are chosen to be hard to write as text. 1000.0 / 33 has no short decimal form,
    // -0.0f loses its sign if written as 0, 1e-38f and -1.4e-45f are below the smallest normal
    // float, and 3.4028235e38f is the largest finite one.
    records::Scene both;
    both.locators = {{"fall", 1, records::kIdentityMatrix}};
    both.motion = records::SceneMotion{
        1000.0 / 33,
        {Translation(-0.0f, 1e-38f, 3.4028235e38f), Translation(0.1f, 2, -1.4e-45f)},
        {{records::kIdentityMatrix, Translation(0, 1, 0)}, {Translation(0, 0, 0.5f), Translation(0, 2, 0)}}};
    // One part moves and the other stands still, here and, the other way round, in the next scene.
    // The writer has to put each part under the right key, since the reader refuses a part given
    // both still and moving.
    records::Scene worldMoves;
    worldMoves.bones = {Translation(0, 1.4f, 0)};
    worldMoves.motion = records::SceneMotion{15, {Translation(1, 0, 0)}, {}};
    records::Scene bonesMove;
    bonesMove.world = Translation(2, 0, -1);
    bonesMove.motion = records::SceneMotion{30, {}, {{Translation(0, 3, 0)}, {Translation(0, 4, 0)}}};
    for (const records::Scene& written : {both, worldMoves, bonesMove}) {
        const std::string text = tools::SceneText(written);
        records::Scene read;
        std::string error;
        ASSERT_TRUE(tools::ParseScene(text, &read, &error)) << error << "\n" << text;
        ASSERT_TRUE(read.motion) << text;
        // Exact equality of doubles: the text must carry enough digits to give back the same rate,
        // not a rounded one.
        EXPECT_EQ(read.motion->rate, written.motion->rate) << text;
        EXPECT_TRUE(SameBits(read.world, written.world)) << text;
        // The sizes are asserted before each loop, as the loops index what was read by the counts
        // of what was written.
        ASSERT_EQ(read.bones.size(), written.bones.size()) << text;
        for (size_t bone = 0; bone < written.bones.size(); ++bone) {
            EXPECT_TRUE(SameBits(read.bones[bone], written.bones[bone])) << text;
        }
        ASSERT_EQ(read.motion->world.size(), written.motion->world.size()) << text;
        for (size_t key = 0; key < written.motion->world.size(); ++key) {
            EXPECT_TRUE(SameBits(read.motion->world[key], written.motion->world[key])) << key << "\n" << text;
        }
        ASSERT_EQ(read.motion->bones.size(), written.motion->bones.size()) << text;
        for (size_t key = 0; key < written.motion->bones.size(); ++key) {
            ASSERT_EQ(read.motion->bones[key].size(), written.motion->bones[key].size()) << text;
            for (size_t bone = 0; bone < written.motion->bones[key].size(); ++bone) {
                EXPECT_TRUE(SameBits(read.motion->bones[key][bone], written.motion->bones[key][bone]))
                    << text;
            }
        }
        EXPECT_EQ(read.locators.size(), written.locators.size()) << text;
    }
    // A key a line: the world's second key starts its own.
    EXPECT_NE(tools::SceneText(both).find("],\n                                 [1, 0, 0, 0,  0, 1, 0, 0"),
              std::string::npos)
        << tools::SceneText(both);
}

// The resource root is the folder's path, so the TempFolder has to outlive the play that uses
// these options.
devhost::PlayOptions Options(const TempFolder& folder) {
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    return options;
}

// The rig reads the model through the host every frame: a model moved along x by one a key moves
// the camera by the number of the key the frame's time shows, the frame's step included.
TEST(MotionPlay, TheCameraRidesTheModelKeyByKey) {
    TempFolder folder;
    // Both keys are equal, so the track itself moves nothing and any change of the camera comes
    // from the model's motion.
    folder.WriteTrack("fixed", {{1, 2, 3, 0.2f, 0.3f, 0}, {1, 2, 3, 0.2f, 0.3f, 0}});
    struct Case {
        double rate;
        uint32_t frameMs;
        size_t keyCount;
        std::vector<float> keyOfFrame;
    };
    // The key shown is the whole part of time * rate / 1000, held at the last key. At 15 a second,
    // frame 3 ends at 99 ms, which gives 1.485 and key 1. At 10 a second, frame 2 ends at 500 ms,
    // which gives 5, held at key 4 of the five. At 1000 / 33 each frame lands right on a key, so a
    // product rounded just below a whole number must not fall back to the key before.
    const Case cases[] = {
        // A key a frame.
        {1000.0 / 33, 33, 10, {1, 2, 3, 4, 5}},
        // Held past the last key.
        {1000.0 / 33, 33, 3, {1, 2, 2, 2, 2}},
        // Keys of tracks, 15 a second, under frames of 33 ms: 33 and 66 ms show key 0.
        {15, 33, 10, {0, 0, 1, 1, 2, 2, 3, 3}},
        {30, 16, 10, {0, 0, 1, 1, 2, 2}},
        {10, 250, 5, {2, 4, 4}},
    };
    for (const Case& c : cases) {
        records::Scene still;
        still.track = "fixed";
        still.frameMs = c.frameMs;
        still.frames = static_cast<uint32_t>(c.keyOfFrame.size());
        still.actType = "sit";
        // A copy, so the two plays differ in the motion alone and the standing camera can be
        // subtracted from the moving one.
        records::Scene moving = still;
        moving.motion = records::SceneMotion{c.rate, {}, {}};
        for (size_t key = 0; key < c.keyCount; ++key) {
            // Each key stands at x equal to its own number, which lets the camera's shift along x
            // be read directly as the key that was shown.
            moving.motion->world.push_back(Translation(static_cast<float>(key), 0, 0));
        }
        const devhost::PlayResult stood = devhost::PlayScene(still, Options(folder));
        const devhost::PlayResult moved = devhost::PlayScene(moving, Options(folder));
        ASSERT_EQ(stood.status, devhost::PlayStatus::kPlayed) << stood.message;
        ASSERT_EQ(moved.status, devhost::PlayStatus::kPlayed) << moved.message;
        ASSERT_EQ(moved.frames.size(), c.keyOfFrame.size());
        for (size_t frame = 0; frame < c.keyOfFrame.size(); ++frame) {
            ASSERT_TRUE(stood.frames[frame].camera && moved.frames[frame].camera);
            const auto& at = *moved.frames[frame].camera;
            const auto& standing = *stood.frames[frame].camera;
            for (size_t point = 0; point < 2; ++point) {
                // A tolerance is needed for x only, because the shift is the difference of two
                // rounded floats. Nothing moves along y or z, so those must be equal to the last
                // bit.
                EXPECT_NEAR(at[point].x - standing[point].x, c.keyOfFrame[frame], kRoundingTolerance)
                    << "rate " << c.rate << ", frame " << frame + 1 << ", point " << point;
                EXPECT_EQ(at[point].y, standing[point].y);
                EXPECT_EQ(at[point].z, standing[point].z);
            }
        }
    }
}

// Moving bones carry the attached models on their locators; the still world stays where the
// scene puts it.
TEST(MotionPlay, MovingBonesCarryTheAttachedModels) {
    TempFolder folder;
    folder.WriteTrack("fixed", {{0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}});
    records::Scene scene;
    scene.track = "fixed";
    scene.frameMs = 50;
    scene.frames = 4;
    scene.realize = true;
    scene.world = Translation(10, 0, 0);
    // The two locators sit on different bones and carry different offsets, so a mixed up bone or
    // locator changes the numbers checked below.
    scene.locators = {{"fall", 0, records::kIdentityMatrix}, {"sabel", 1, Translation(0, 0, 1)}};
    // 20 keys a second under frames of 50 ms advance one key a frame. Four frames show keys 1 to 4
    // of the five, so no frame is held past the end.
    scene.motion = records::SceneMotion{20, {}, {}};
    for (int key = 0; key < 5; ++key) {
        // Bone 0 rises by one a key while bone 1 stays at the origin.
        scene.motion->bones.push_back({Translation(0, static_cast<float>(key), 0), Translation(0, 0, 0)});
    }
    const devhost::PlayResult result = devhost::PlayScene(scene, Options(folder));
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    ASSERT_EQ(result.frames.size(), 4u);
    for (size_t frame = 0; frame < 4; ++frame) {
        const auto& fall = result.frames[frame].attached[0];
        const auto& sabel = result.frames[frame].attached[1];
        ASSERT_TRUE(fall && sabel);
        // The locator, its bone and the still world add up: 0 + 0 + 10 along x, and along y the
        // key's number, which is 1 at index 0 since the first frame's step has already passed.
        EXPECT_EQ((*fall)[12], 10.0f);
        EXPECT_EQ((*fall)[13], static_cast<float>(frame + 1)) << frame;
        // The second model must not rise with bone 0; it keeps only its locator's own offset of 1
        // along z.
        EXPECT_EQ((*sabel)[13], 0.0f);
        EXPECT_EQ((*sabel)[14], 1.0f);
    }
}

}  // namespace
