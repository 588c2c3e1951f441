// What shotrig-play --serve keeps, with the real module: re-plays when files change and keep still,
// plays and places a page's keys, saves them whole, and makes a track again from a new glTF export,
// the followed model's motion and locators with it.
#include "serve/live_session.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "apps/camtrack_gltf.h"
#include "devhost/module_loader.h"
#include "rules/bake.h"
#include "tests/gltf_builder.h"
#include "tests/temp_folder.h"
#include "tests/tolerances.h"
#include "tools/formats/row_block.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_report.h"
#include "tools/gltf/gltf_track.h"
#include "tools/io/output_file.h"

namespace {

// The position t runs from 0 up to but not including 1, so the count sets the step between keys:
// in Swing(20, 0) key 10 has t = 0.5 and is {0.5, 0.5, 1.5, 0.05, 1.5, 0}. The lift moves y alone.
// Two tracks with different counts or lifts therefore differ, which is how the tests tell which
// track was played or left on disk.
std::vector<CameraKey> Swing(size_t count, float lift) {
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < count; ++index) {
        const float t = static_cast<float>(index) / static_cast<float>(count);
        keys.push_back({3.0f * t - 1.0f, 0.5f + lift, 2.0f - t, 0.1f * t, 1.0f + t, 0.0f});
    }
    return keys;
}

// Gives each test its own folder with a scene and a track, and a session that has already played
// them. Tests change the files under the session or hand it keys, then compare its JSON with rows
// played apart from it by RowsOf.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        // Track and scene must both be on disk before Reload, which reads them. The 40 frames of
        // 33 ms reach 1320 ms, just past the last of the 20 keys, which plays at 19 / 15 s, about
        // 1267 ms. The model stands turned and away from the origin, so a camera left in the
        // model's own frame would not match the expected rows.
        folder_.WriteTrack("shot", Swing(20, 0));
        WriteScene(R"({"track": "shot", "frames": 40, "frame_ms": 33, "act_type": "sit",
                       "model": {"world": [0,0,-1,0, 0,1,0,0, 1,0,0,0, 2,0.5,-1,1]}})");
        session_ = std::make_unique<live::LiveSession>(SessionSetup());
        session_->Reload();
    }

    // Also used by a test that builds a second session beside session_. The callback holds this
    // fixture, so a session made from the setup must not outlive it.
    live::SessionSetup SessionSetup() {
        live::SessionSetup setup;
        setup.scenePath = scenePath();
        // The scene is reset before the read, so that values from an earlier load cannot linger
        // when the file no longer has a key. The path is asked for anew at each load, and a failed
        // read passes its error text back to the session.
        setup.loadScene = [this](records::Scene* scene, std::string* error) {
            *scene = records::Scene{};
            return tools::ReadSceneFile(scenePath(), scene, error);
        };
        setup.play.modulePath = devhost::DefaultModulePath();
        setup.play.resourceRoot = folder_.root();
        setup.pageOf = [](const records::Scene&) { return preview::Page{}; };
        return setup;
    }

    std::string scenePath() const { return (folder_.path() / "shot.json").string(); }
    // Where the track named "shot" lies under the resource root. Tests read and overwrite it here
    // directly, as another program would.
    std::string trackPath() const {
        return (folder_.path() / "resource" / "animation" / "shot.cam").string();
    }
    void WriteScene(const std::string& text) { folder_.WriteFile("shot.json", text); }
    // Parses a fresh snapshot at each call. A test that binds references into the state must first
    // keep the snapshot in a variable, while repeated State() calls see what the latest poll or
    // reload left.
    nlohmann::json State() { return nlohmann::json::parse(session_->StateJson()); }
    // The rows shotrig-play plays for the scene with these keys as its track.
    nlohmann::json RowsOf(const std::vector<CameraKey>& keys) {
        // The keys go into a folder of their own, so working out the expected rows does not touch
        // the files the session watches. The scene is still read from the session's path, so the
        // result follows whatever scene the test wrote last; that scene must name its track
        // "shot".
        TempFolder other;
        other.WriteTrack("shot", keys);
        records::Scene scene;
        std::string error;
        // An EXPECT and not an ASSERT, because a fatal gtest assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(tools::ReadSceneFile(scenePath(), &scene, &error)) << error;
        devhost::PlayOptions options;
        options.modulePath = devhost::DefaultModulePath();
        options.resourceRoot = other.root();
        preview::Page page;
        devhost::PlayScene(scene, options, [&](const records::FrameRecord& frame) {
            page.rows.push_back(frame);
            return true;
        });
        // The rows go through the page's JSON and back, so they have the same shape and the same
        // number formatting as the rows in the session's state.
        return nlohmann::json::parse(preview::PageData(page))["rows"];
    }
    // Compares the camera of each row by eye, target and up, within a rounding tolerance; other
    // fields of a row are not looked at. The sizes are checked first because the loop indexes both
    // arrays. A failed ASSERT leaves this helper, not the test that called it.
    static void ExpectSameRows(const nlohmann::json& actual, const nlohmann::json& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t index = 0; index < actual.size(); ++index) {
            for (const char* part : {"eye", "target", "up"}) {
                for (size_t axis = 0; axis < 3; ++axis) {
                    ASSERT_NEAR(actual[index]["camera"][part][axis].get<double>(),
                                expected[index]["camera"][part][axis].get<double>(), kRoundingTolerance)
                        << "row " << index << " " << part;
                }
            }
        }
    }
    // Polls until the state changes, as the program's loop does.
    bool PollUntilChanged(int polls) {
        // The pause comes before each look, so the budget is at least 15 ms times the number of
        // polls: 20 polls give 300 ms or more. A change usually needs several polls, since the
        // session waits for a file to keep still before it plays it. Returns at the first change,
        // so later ones are left for the next call.
        for (int poll = 0; poll < polls; ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            if (session_->Poll()) {
                return true;
            }
        }
        return false;
    }

    // The folder is declared before the session, so it is destroyed after it: the session's files
    // are still there while the session shuts down.
    TempFolder folder_;
    std::unique_ptr<live::LiveSession> session_;
};

TEST_F(Session, PlaysTheSceneAndTheModulesCameraAtEveryKey) {
    const nlohmann::json state = State();
    EXPECT_TRUE(state["error"].is_null()) << state["error"];
    ExpectSameRows(state["data"]["rows"], RowsOf(Swing(20, 0)));
    ASSERT_EQ(state["keys"].size(), 20u);
    ASSERT_EQ(state["key_rows"].size(), 20u);
    EXPECT_EQ(state["track"]["file"], "shot.cam");
    EXPECT_EQ(state["track"]["editable"], true);
    // Key 3 is at 200 ms, which the scene's frame 6 (198 ms) all but reaches.
    const nlohmann::json& key = state["key_rows"][3]["camera"]["eye"];
    // Rows count from 0 while frame 1 plays at 33 ms, so row 5 is frame 6. The coarse tolerance
    // covers the 2 ms between that frame and the key.
    const nlohmann::json& frame = state["data"]["rows"][5]["camera"]["eye"];
    for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(key[axis].get<double>(), frame[axis].get<double>(), kCoarseTolerance);
    }
}

// The model walks 2 along x every 200 ms; frames of 200 ms play keys 3, 6, 9 and 12 exactly.
TEST_F(Session, KeysOfAMovingModelAreCamerasOfTheModelWhereItIsWhileTheyPlay) {
    // Seven matrices at 5 a second, so matrix k holds for 200 * k ms with x = 2 * k in its fourth
    // row. The model's motion thus runs for 1200 ms, longer than the four frames played.
    std::string world;
    for (int key = 0; key < 7; ++key) {
        world += std::string(key != 0 ? "," : "") + "[1,0,0,0, 0,1,0,0, 0,0,1,0, " + std::to_string(2 * key) +
                 ",0,0,1]";
    }
    WriteScene(R"({"track": "shot", "frames": 4, "frame_ms": 200, "act_type": "sit",
                   "model": {"motion": {"rate": 5, "world": [)" +
               world + "]}}}");
    // Reload takes the new scene at once, without the wait for stillness that Poll would need.
    session_->Reload();
    const nlohmann::json state = State();
    ASSERT_TRUE(state["error"].is_null()) << state["error"];
    const nlohmann::json& rows = state["data"]["rows"];
    ASSERT_EQ(rows.size(), 4u);
    // Counts from 1 because row frame - 1 plays at 200 * frame ms, and camera keys lie 1 / 15 s
    // apart. Frame 4 is row 3 at 800 ms, the time of key 12, when the model stands at x = 8. A key
    // camera worked out from the model's starting place would be 8 off there.
    for (size_t frame = 1; frame <= 4; ++frame) {
        const nlohmann::json& key = state["key_rows"][3 * frame]["camera"]["eye"];
        for (size_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(key[axis].get<double>(), rows[frame - 1]["camera"]["eye"][axis].get<double>(),
                        kCoarseTolerance)
                << "key " << 3 * frame << " axis " << axis;
        }
    }
    // A key placed at an eye is a key of the model where it is while that key plays.
    live::KeyBody body;
    body.keys = Swing(20, 0);
    const live::Point eye{1.5, 3.0, -2.0};
    // Key 9 plays at 600 ms, when the model is at x = 6. The eye is given in the world, so the
    // session has to turn it into key values against the model at that time for the camera read
    // back below to land on it.
    body.place = live::Placement{9, eye, {}, {}};
    const live::Reply reply = session_->PlayKeys(body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json result = nlohmann::json::parse(reply.body);
    const nlohmann::json& placed = result["key_rows"][9]["camera"]["eye"];
    for (glm::length_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(placed[axis].get<double>(), eye[axis], kScaledPoseTolerance) << axis;
    }
    // What camtrack info finds is listed under a moving model as under a still one.
    live::KeyBody jump;
    jump.keys = Swing(20, 0);
    // Neighbouring keys are 0.15 apart in x, so this makes one step of 40.15 into key 10. The
    // first problem listed must point at keys 9 and 10, whatever the model does meanwhile.
    jump.keys[10].x += 40.0f;
    const live::Reply jumped = session_->PlayKeys(jump);
    ASSERT_EQ(jumped.status, 200) << jumped.body;
    const nlohmann::json problems = nlohmann::json::parse(jumped.body)["problems"];
    ASSERT_FALSE(problems.empty()) << jumped.body.substr(0, 200);
    EXPECT_EQ(problems[0]["keys"], (nlohmann::json{9, 10}));
}

TEST_F(Session, TakesAChangedTrackOnlyOnceItIsWhole) {
    // The generation goes up by one with each change the session takes on, so an equal number
    // below proves that nothing was played in between.
    const uint64_t before = State()["generation"];
    EXPECT_FALSE(PollUntilChanged(3)) << "nothing changed";
    // Half a key more than 30: the writer is not done.
    const std::string bytes = tools::EncodeTrack(Swing(30, 1));
    // Twelve bytes are half a key of six four-byte floats, so the file ends in a part key, as it
    // would if read in the middle of a write.
    folder_.WriteFile("resource/animation/shot.cam", bytes.substr(0, bytes.size() - 12));
    // Two looks with no pause: the first can notice the new file and the second can find it
    // unchanged. Neither may play it while it ends in a part key, so the state keeps its
    // generation and its 20 keys.
    EXPECT_FALSE(session_->Poll());
    EXPECT_FALSE(session_->Poll());
    EXPECT_EQ(State()["generation"], before);
    EXPECT_EQ(State()["keys"].size(), 20u);
    folder_.WriteFile("resource/animation/shot.cam", bytes);
    ASSERT_TRUE(PollUntilChanged(20));
    EXPECT_EQ(State()["keys"].size(), 30u);
    ExpectSameRows(State()["data"]["rows"], RowsOf(Swing(30, 1)));
    // A part key that stays is what the user meant: played as the host reads it.
    folder_.WriteFile("resource/animation/shot.cam", bytes + "abc");
    // The poll budget is twice that of the whole file above. The three extra bytes do not make a
    // key, so the count stays at 30, and they are not reported as an error.
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_TRUE(State()["error"].is_null());
    EXPECT_EQ(State()["keys"].size(), 30u);
}

// Changes that come while the session is busy playing (between two looks at the files) lead to
// one more play, of the track as it is last, not to one play a change.
TEST_F(Session, ChangesWhileAPlayRunsLeadToOneMorePlayOfTheLast) {
    const uint64_t before = State()["generation"];
    folder_.WriteTrack("shot", Swing(21, 0.25f));
    ASSERT_TRUE(PollUntilChanged(20));
    EXPECT_EQ(State()["generation"], before + 1);
    // Three writes without a poll between them, which is what a session sees after it was busy.
    // The counts differ so that the key count below tells which of the tracks was played.
    for (size_t count : {22u, 23u, 24u}) {
        folder_.WriteTrack("shot", Swing(count, 0.5f));
    }
    int plays = 0;
    // One poll per call, because PollUntilChanged stops at the first change. Going on for the full
    // ten looks is what would reveal a second or third play.
    for (int poll = 0; poll < 10; ++poll) {
        plays += PollUntilChanged(1) ? 1 : 0;
    }
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(State()["generation"], before + 2);
    EXPECT_EQ(State()["keys"].size(), 24u);
    ExpectSameRows(State()["data"]["rows"], RowsOf(Swing(24, 0.5f)));
}

TEST_F(Session, ABadSceneIsToldAboveTheLastRows) {
    // A copy of the rows from the good scene. Both failures below are compared with it exactly,
    // since the session must keep the old rows and not play them again or clear them.
    const nlohmann::json good = State()["data"]["rows"];
    WriteScene(R"({"track": "shot", "frames": -1})");
    ASSERT_TRUE(PollUntilChanged(40));
    const nlohmann::json state = State();
    EXPECT_NE(state["error"].get<std::string>().find("shot.json: key \"frames\" (line 1)"), std::string::npos)
        << state["error"];
    EXPECT_EQ(state["data"]["rows"], good);
    // This scene reads without fault and fails later, when it is played. The first one failed on
    // reading, so the two cases cover both stages, and each must leave the rows in place and set
    // an error text.
    WriteScene(R"({"track": "missing", "frames": 10})");
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_NE(State()["error"].get<std::string>().find("no camera was placed: there is no track \"missing\""),
              std::string::npos)
        << State()["error"];
    EXPECT_EQ(State()["data"]["rows"], good);
}

// The JSON rows a block's rows are written as.
nlohmann::json JsonRows(const std::vector<records::FrameRecord>& rows) {
    // Starts as an explicit array, since a default JSON value is null and would not equal the
    // empty array of a play without rows.
    nlohmann::json json = nlohmann::json::array();
    for (const records::FrameRecord& row : rows) {
        json.push_back(nlohmann::json::parse(rows::JsonLine(row, false)));
    }
    return json;
}

// Checks that the reply is a good binary one before handing back its contents. As the function
// returns a value it can only use EXPECT, so after a failure the test goes on with whatever was
// decoded.
rows::DecodedBlock Decoded(const live::Reply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, "application/octet-stream");
    rows::DecodedBlock block;
    std::string error;
    EXPECT_TRUE(rows::DecodeRowBlock(reply.body, &block, &error)) << error;
    return block;
}

// The events carry the state without its rows; the block carries the same state and the rows.
TEST_F(Session, TheStatesBlockIsTheStateWithItsRowsAsNumbers) {
    const nlohmann::json state = State();
    const nlohmann::json event = nlohmann::json::parse(session_->StateEvent());
    const rows::DecodedBlock block = Decoded(session_->StateBlock());
    nlohmann::json head = nlohmann::json::parse(block.head);
    EXPECT_EQ(JsonRows(block.rows), state["data"]["rows"]);
    // A full block is one run that covers the rows from 0 up to, not including, their count, and
    // its total equals the number of rows it carries. Partial blocks have runs with gaps and a
    // total larger than their rows.
    ASSERT_EQ(block.runs.size(), 1u);
    EXPECT_EQ(block.runs[0], (rows::RowRange{0, block.rows.size()}));
    EXPECT_EQ(block.total, state["data"]["rows"].size());
    EXPECT_EQ(head.at("rows_id"), event.at("rows_id"));
    // The head has one member the event lacks, which describes the block itself. With it gone the
    // two must be equal member for member.
    head.erase("block");
    EXPECT_EQ(head, event);
    // Builds the event from the plain state: take out the rows and add the id that stands for
    // them. Comparing whole objects means that a member added to one form and forgotten in the
    // other fails here.
    nlohmann::json withoutRows = state;
    withoutRows["data"].erase("rows");
    withoutRows["rows_id"] = event["rows_id"];
    EXPECT_EQ(event, withoutRows);
}

// A play told against rows the session sent brings back the rows that differ from them; laid over
// those, they are the rows of the whole play.
TEST_F(Session, APlayToldAgainstRowsItSentCarriesOnlyTheRowsThatDiffer) {
    const uint64_t stateRows = nlohmann::json::parse(session_->StateEvent())["rows_id"];
    const rows::DecodedBlock shown = Decoded(session_->StateBlock());
    std::vector<CameraKey> moved = Swing(20, 0);
    // Key 12 plays at 800 ms, so the rows well before it stay as they were. That is what lets a
    // partial reply be shorter than the whole play.
    moved[12].y += 0.25f;
    const struct {
        const char* what;
        // The id of the rows the caller already holds. An id the session does not know is treated
        // like none: the reply then carries the full rows and a null rows_base, so a caller must
        // look at rows_base before it lays rows over its own.
        std::optional<uint64_t> base;
        bool partial;
    } cases[] = {
        {"the state's rows", stateRows, true},
        {"rows it never sent", stateRows + 100, false},
        {"no rows", std::nullopt, false},
    };
    for (const auto& c : cases) {
        live::KeyBody body;
        body.keys = moved;
        // The same keys are played first with a plain JSON reply, which serves as the expected
        // result for the block that follows.
        const nlohmann::json whole = nlohmann::json::parse(session_->PlayKeys(body).body);
        body.rowsBase = c.base;
        body.blockReply = true;
        const rows::DecodedBlock block = Decoded(session_->PlayKeys(body));
        const nlohmann::json head = nlohmann::json::parse(block.head);
        EXPECT_EQ(head["key_rows"], whole["key_rows"]) << c.what;
        EXPECT_EQ(head["keys"], whole["keys"]) << c.what;
        ASSERT_EQ(block.total, shown.rows.size()) << c.what;
        if (c.partial) {
            EXPECT_EQ(head["rows_base"], *c.base) << c.what;
            EXPECT_FALSE(block.runs.empty()) << c.what;
            EXPECT_LT(block.rows.size(), block.total) << c.what;
        } else {
            EXPECT_TRUE(head["rows_base"].is_null()) << c.what;
            EXPECT_EQ(block.rows.size(), block.total) << c.what;
        }
        // The block packs its rows without gaps, run after run, so two positions are kept: index
        // in the whole play and at in the block. With runs 2 to 4 and 7 to 8, block rows 0 and 1
        // go to places 2 and 3, and block row 2 goes to place 7. The end of a run is not part of
        // it.
        std::vector<records::FrameRecord> merged = shown.rows;
        size_t at = 0;
        for (const rows::RowRange& run : block.runs) {
            for (size_t index = run.first; index < run.end; ++index) {
                merged[index] = block.rows[at++];
            }
        }
        EXPECT_EQ(JsonRows(merged), whole["data"]["rows"]) << c.what;
        // Told against the rows of this play, the same keys bring back no rows.
        body.rowsBase = head["rows_id"].get<uint64_t>();
        EXPECT_TRUE(Decoded(session_->PlayKeys(body)).rows.empty()) << c.what;
    }
}

// The session keeps the module's camera of each key it played and plays only new keys: the
// cameras at the keys are those of a session that plays every key.
TEST_F(Session, TheCamerasAtTheKeysAreTheSameWhicheverKeysPlayedBefore) {
    // The lists build on each other, and the same session plays them in the order of the table, so
    // it meets each list with cameras kept from those before. The order is part of the test.
    const std::vector<CameraKey> keys = Swing(20, 0);
    std::vector<CameraKey> moved = keys;
    moved[5].x += 0.5f;
    std::vector<CameraKey> inserted = moved;
    // The new key pushes the later ones back by one step of 1 / 15 s: what was key 3 at 200 ms now
    // plays as key 4 at 267 ms. Its kept camera has to end up under the new index.
    inserted.insert(inserted.begin() + 3, CameraKey{0.25f, 1.5f, -0.5f, 0.2f, 0.3f, 0.0f});
    std::vector<CameraKey> deleted = inserted;
    deleted.erase(deleted.begin());
    std::vector<CameraKey> repeated = keys;
    // The same values now stand at indices 7, 20 and 21, so one pose has to yield three entries in
    // key_rows and not be folded into one.
    repeated.push_back(keys[7]);
    repeated.push_back(keys[7]);
    const struct {
        const char* what;
        std::vector<CameraKey> keys;
    } cases[] = {
        {"a key moved", moved},         {"a key inserted", inserted}, {"the first key deleted", deleted},
        {"a key twice more", repeated}, {"the keys as loaded", keys},
    };
    for (const auto& c : cases) {
        live::KeyBody body;
        body.keys = c.keys;
        const live::Reply kept = session_->PlayKeys(body);
        // A session with no history but the track on disk plays the same keys. The two replies are
        // compared for exact equality, so a kept camera may not differ even by rounding.
        live::LiveSession fresh(SessionSetup());
        fresh.Reload();
        const live::Reply whole = fresh.PlayKeys(body);
        ASSERT_EQ(kept.status, 200) << c.what << ": " << kept.body;
        ASSERT_EQ(whole.status, 200) << c.what << ": " << whole.body;
        EXPECT_EQ(nlohmann::json::parse(kept.body)["key_rows"], nlohmann::json::parse(whole.body)["key_rows"])
            << c.what;
        EXPECT_EQ(nlohmann::json::parse(kept.body)["key_rows"].size(), c.keys.size()) << c.what;
    }
}

TEST_F(Session, PlaysAndPlacesAPagesKeysThroughTheModule) {
    live::KeyBody body;
    body.keys = Swing(20, 2);
    const live::Reply played = session_->PlayKeys(body);
    ASSERT_EQ(played.status, 200) << played.body;
    ExpectSameRows(nlohmann::json::parse(played.body)["data"]["rows"], RowsOf(Swing(20, 2)));
    // The track on disk is the scene's still.
    tools::TrackData disk;
    std::string error;
    ASSERT_TRUE(tools::ReadTrackFile(trackPath(), &disk, &error));
    // Compared as encoded bytes, which covers all fields of all keys at once. Playing a page's
    // keys must leave the file alone; writing is left to SaveKeys.
    EXPECT_EQ(tools::EncodeTrack(disk.keys), tools::EncodeTrack(Swing(20, 0)));

    // Placed by eye alone, and by eye, target and up: the module's camera at that key is there.
    const struct {
        live::Point eye;
        std::optional<live::Point> target, up;
    } places[] = {{{1.5, 3.0, -2.0}, {}, {}},
                  {{-0.5, 2.0, 1.0}, live::Point{0.5, 1.5, 0.0}, live::Point{0, 1, 0}}};
    for (const auto& place : places) {
        // The placement changes but body.keys does not, so the second placement starts from the
        // same keys as the first and not from its result.
        body.place = live::Placement{7, place.eye, place.target, place.up};
        const live::Reply reply = session_->PlayKeys(body);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const nlohmann::json result = nlohmann::json::parse(reply.body);
        const nlohmann::json& camera = result["key_rows"][7]["camera"];
        for (glm::length_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(camera["eye"][axis].get<double>(), place.eye[axis], kScaledPoseTolerance) << axis;
        }
        if (place.target) {
            // Only the direction of the look is compared, because a key's angles do not hold how
            // far away the target is. From eye (-0.5, 2, 1) to target (0.5, 1.5, 0) is (1, -0.5,
            // -1) with length 1.5, so the unit vector wanted is (0.667, -0.333, -0.667). The two
            // length variables hold squared lengths until the square root below.
            double look[3], length = 0;
            double want[3], wantLength = 0;
            for (glm::length_t axis = 0; axis < 3; ++axis) {
                look[axis] = camera["target"][axis].get<double>() - camera["eye"][axis].get<double>();
                want[axis] = (*place.target)[axis] - place.eye[axis];
                length += look[axis] * look[axis];
                wantLength += want[axis] * want[axis];
            }
            for (size_t axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(look[axis] / std::sqrt(length), want[axis] / std::sqrt(wantLength),
                            kScaledPoseTolerance);
            }
        } else {
            // Fields 3 to 5 are the angles ax, ay and az. They are compared exactly: with no
            // target the session must hand them back untouched, not work them out again from the
            // camera.
            for (size_t field = 3; field < 6; ++field) {
                EXPECT_EQ(result["keys"][7][field].get<float>(), tools::KeyFields(body.keys[7])[field])
                    << "an eye alone keeps the angles";
            }
        }
        // Placing one key must not move its neighbours; their x is enough to show it, as x differs
        // from key to key in a swing.
        for (size_t key = 0; key < 20; ++key) {
            if (key != 7) {
                EXPECT_EQ(result["keys"][key][0].get<float>(), body.keys[key].x) << key;
            }
        }
    }
}

// The problems camtrack info finds come with the keys, in its words and at its keys.
TEST_F(Session, TellsWhatCamtrackInfoFindsAtItsKeys) {
    EXPECT_EQ(State()["problems"], nlohmann::json::array());
    EXPECT_TRUE(State()["track"]["source_frames"].is_null());
    live::KeyBody body;
    body.keys = Swing(20, 0);
    body.keys[10].x += 40.0f;
    const live::Reply played = session_->PlayKeys(body);
    ASSERT_EQ(played.status, 200) << played.body;
    tools::TrackData track;
    track.keys = body.keys;
    // The expected list comes from the same inspection run directly on the keys. A problem that is
    // not tied to keys has null in place of the pair, so a page must be ready for both.
    nlohmann::json expected = nlohmann::json::array();
    for (const tools::TrackProblem& problem : tools::InspectTrack(track).problems) {
        expected.push_back({{"text", problem.text},
                            {"keys", problem.atKeys ? nlohmann::json{problem.firstKey, problem.lastKey}
                                                    : nlohmann::json(nullptr)}});
    }
    const nlohmann::json problems = nlohmann::json::parse(played.body)["problems"];
    EXPECT_EQ(problems, expected);
    // One key out of place gives two jumps: x goes from 0.35 to 40.5 between keys 9 and 10, and
    // back to 0.65 at key 11.
    ASSERT_EQ(problems.size(), 2u) << problems;
    EXPECT_EQ(problems[0]["text"].get<std::string>().rfind("jump between keys 9 and 10: ", 0), 0u);
    EXPECT_EQ(problems[0]["keys"], (nlohmann::json{9, 10}));
    EXPECT_EQ(problems[1]["keys"], (nlohmann::json{10, 11}));
}

// An edit of one key reaches the others as the rules bake it, and the module plays the result.
TEST_F(Session, SpreadsAnEditOfOneKeyAsTheBakeDoes) {
    const std::vector<CameraKey> track = Swing(20, 0);
    const std::vector<uint32_t> controls = {0, 6, 13, 19};
    // The keys as a page sends them: the edited key already stands at its new place, while its
    // neighbours have not followed yet.
    const auto lifted = [&](size_t key) {
        std::vector<CameraKey> keys = track;
        keys[key].y += 1.0f;
        keys[key].ay -= 6.0f;
        return keys;
    };
    const auto json = [](const std::vector<uint32_t>& steps) { return nlohmann::json(steps).dump(); };
    // The edited key's six values before the edit. The sent keys no longer hold them, and without
    // them the session could not tell how far the key was moved.
    const auto from = [&](size_t key) {
        const CameraKey& k = track[key];
        return nlohmann::json({k.x, k.y, k.z, k.ax, k.ay, k.az}).dump();
    };
    const struct {
        const char* what;
        std::vector<CameraKey> sent;
        std::string edit;
        // Applies the rules' own function to a copy of the unedited track. MoveControlKey takes
        // the position in the controls list, not the key: key 6 is control 1 and key 19 is control
        // 3. A radius sent along with a control key changes nothing, while key 9, which lies
        // between controls 6 and 13, is moved with the falloff.
        std::function<void(std::vector<CameraKey>*)> expected;
    } cases[] = {
        {"a control key", lifted(6),
         "\"spread\": {\"key\": 6, \"from\": " + from(6) + ", \"controls\": " + json(controls) + "}",
         [&](std::vector<CameraKey>* keys) { MoveControlKey(keys, controls, 1, lifted(6)[6]); }},
        {"the last control key", lifted(19),
         "\"spread\": {\"key\": 19, \"from\": " + from(19) + ", \"controls\": " + json(controls) +
             ", \"radius\": 3}",
         [&](std::vector<CameraKey>* keys) { MoveControlKey(keys, controls, 3, lifted(19)[19]); }},
        {"a key between control keys, with a falloff", lifted(9),
         "\"spread\": {\"key\": 9, \"from\": " + from(9) + ", \"controls\": " + json(controls) +
             ", \"radius\": 4}",
         [&](std::vector<CameraKey>* keys) { MoveKeyWithFalloff(keys, 9, lifted(9)[9], 4); }},
        {"a key with no falloff", lifted(9), "\"spread\": {\"key\": 9, \"from\": " + from(9) + "}",
         [&](std::vector<CameraKey>* keys) { *keys = lifted(9); }},
        {"a span after a control key is removed", track,
         "\"rebake\": {\"controls\": [0, 13, 19], \"between\": [0, 1]}",
         [&](std::vector<CameraKey>* keys) {
             // The 0 and 1 are positions in the controls list, so this bakes the span from key 0
             // to key 13 anew, now that key 6 is no longer a control key within it.
             RebakeBetween(keys, {0, 13, 19}, 0, 1);
         }},
    };
    for (const auto& each : cases) {
        live::KeyBody body;
        std::string error;
        // The edit goes in as the text a page would send, so parsing is tested along with the
        // spreading. The keys are compared exactly further down, which also requires that floats
        // survive the trip through JSON unchanged.
        ASSERT_TRUE(live::ParseKeyBody("{\"keys\": " + live::KeysJson(each.sent) + ", " + each.edit + "}",
                                       100, &body, &error))
            << each.what << ": " << error;
        const live::Reply reply = session_->PlayKeys(body);
        ASSERT_EQ(reply.status, 200) << each.what << ": " << reply.body;
        std::vector<CameraKey> expected = track;
        each.expected(&expected);
        const nlohmann::json played = nlohmann::json::parse(reply.body);
        ASSERT_EQ(played["keys"].size(), expected.size()) << each.what;
        for (size_t key = 0; key < expected.size(); ++key) {
            const CameraKey& want = expected[key];
            const float fields[] = {want.x, want.y, want.z, want.ax, want.ay, want.az};
            for (size_t field = 0; field < 6; ++field) {
                EXPECT_EQ(played["keys"][key][field].get<float>(), fields[field])
                    << each.what << ": key " << key << " field " << field;
            }
        }
        ExpectSameRows(played["data"]["rows"], RowsOf(expected));
    }
}

TEST_F(Session, OffersNoControlKeysOfItsOwnForATrackNotMadeFromGltf) {
    EXPECT_TRUE(State()["track"]["control_keys"].is_null()) << State()["track"];
}

TEST_F(Session, TwoSavesAtOnceLeaveAWholeTrack) {
    live::Handlers handlers;
    // Only the save handler is set, as the test posts to nothing else. The handler runs for two
    // clients at once, so SaveKeys itself has to keep their writes apart.
    handlers.save = [this](const live::KeyBody& body) { return session_->SaveKeys(body); };
    live::LiveServer server({}, handlers);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // The two bodies differ greatly in size, 3000 keys against 5, so a file mixed from both, or a
    // long one cut short, matches neither of the tracks allowed at the end of the round.
    const auto body = [](size_t count, float lift) {
        return "{\"keys\": " + live::KeysJson(Swing(count, lift)) + "}";
    };
    for (int round = 0; round < 8; ++round) {
        std::thread saves[2];
        int status[2] = {0, 0};
        for (int which = 0; which < 2; ++which) {
            // Each thread has its own client and writes its own element of status, which is read
            // after the joins, so the test needs no lock. A request that got no answer is noted as
            // -1.
            saves[which] = std::thread([&, which] {
                httplib::Client client("127.0.0.1", server.port());
                const httplib::Result result =
                    client.Post("/save", {{"X-Shotrig-Token", server.token()}},
                                which == 0 ? body(3000, 1) : body(5, 2), "application/json");
                status[which] = result ? result->status : -1;
            });
        }
        // Both threads are joined before the first ASSERT, which may leave the test: destroying a
        // thread that is still joinable ends the program.
        saves[0].join();
        saves[1].join();
        // Both saves must succeed, though one of them finds a file that the other has just
        // written. The session's own saves do not count as a change by another program.
        ASSERT_EQ(status[0], 200);
        ASSERT_EQ(status[1], 200);
        tools::TrackData data;
        ASSERT_TRUE(tools::ReadTrackFile(trackPath(), &data, &error)) << error;
        ASSERT_EQ(data.trailingBytes, 0u);
        const std::string bytes = tools::EncodeTrack(data.keys);
        // Either order of the two saves is fine, so the test accepts one track or the other, but
        // whole.
        ASSERT_TRUE(bytes == tools::EncodeTrack(Swing(3000, 1)) || bytes == tools::EncodeTrack(Swing(5, 2)));
    }
}

// Opened in binary so that no line ending is translated. A file that cannot be opened reads as an
// empty string.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Save writes only the regular file at the track's path, as it was loaded, by rename. Each row
// puts something at the path after the scene played, and what must be left there afterwards.
TEST_F(Session, SavesOnlyTheTrackItLoadedAndOnlyAsItWasLoaded) {
    namespace fs = std::filesystem;
    const fs::path track = fs::path(trackPath());
    const fs::path outside = folder_.path() / "outside.cam";
    const std::string mine = tools::EncodeTrack(Swing(20, 0));
    const std::string theirs = tools::EncodeTrack(Swing(20, 5));
    // Writes beside the track and renames over it, so the path gets a new file in one step, as
    // many editors save. The in-place case below instead rewrites the same file with the same
    // number of bytes, where the size alone would not show the change.
    const auto replaceWith = [&](const std::string& bytes) {
        folder_.WriteFile("resource/animation/other.new", bytes);
        fs::rename(folder_.path() / "resource/animation/other.new", track);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        // Overwrite lifts the refusal for a track changed on disk, and no other: the read-only
        // file, the links and the FIFO are tried with it set and must still give 403.
        bool overwrite;
        int status;
        const char* message;
        // What the path holds afterwards (read through it), and whether it is a link still.
        std::string left;
        bool link;
    } cases[] = {
        {"rewritten by another program", [&] { replaceWith(theirs); }, false, 409,
         "shot.cam changed on disk after it was loaded: not saved", theirs, false},
        {"rewritten in place, the same size", [&] { std::ofstream(track, std::ios::binary) << theirs; },
         false, 409, "shot.cam changed on disk after it was loaded: not saved", theirs, false},
        {"rewritten, and overwritten as asked", [&] { replaceWith(theirs); }, true, 200,
         "\"saved\":\"shot.cam\"", tools::EncodeTrack(Swing(4, 9)), false},
        {"made read-only",
         [&] {
             fs::permissions(track, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         true, 403, "shot.cam is read-only: not saved", mine, false},
#ifndef _WIN32
        {"a link to a file outside the shot",
         [&] {
             folder_.WriteFile("outside.cam", theirs);
             // The track is removed first because a link cannot be made at a path that already
             // exists.
             fs::remove(track);
             fs::create_symlink(outside, track);
         },
         true, 403, "shot.cam is a link: not saved", theirs, true},
        {"a link to the null device",
         [&] {
             fs::remove(track);
             fs::create_symlink("/dev/null", track);
         },
         true, 403, "shot.cam is a link: not saved", "", true},
        {"a FIFO",
         [&] {
             fs::remove(track);
             ASSERT_EQ(mkfifo(track.c_str(), 0600), 0);
         },
         true, 403, "shot.cam is not a regular file: not saved", "", false},
#endif
    };
    for (const auto& each : cases) {
        std::error_code ignored;
        // Clears what the row before left. Removing a link takes away the link and not the file it
        // points to, so the outside file is removed by itself. Errors are dropped, as on the first
        // round there is no outside file.
        fs::remove(track, ignored);
        fs::remove(outside, ignored);
        folder_.WriteTrack("shot", Swing(20, 0));
        // Owner read and write, group read, nothing for others: a mode that a newly made file
        // would hardly get by default, so a save that replaces the file without carrying its mode
        // over shows up below.
        fs::permissions(track, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                        fs::perm_options::replace);
        // Loads the clean track first, so that each.change() happens behind the session's back and
        // is not yet known to it when SaveKeys runs.
        session_->Reload();
        each.change();
        // Taken after the change, since the save must keep the mode of what it finds there.
        // symlink_status looks at a link itself instead of following it.
        const fs::perms mode = fs::symlink_status(track).permissions();
        live::KeyBody body;
        body.keys = Swing(4, 9);
        body.overwrite = each.overwrite;
        const live::Reply reply = session_->SaveKeys(body);
        EXPECT_EQ(reply.status, each.status) << each.what << ": " << reply.body;
        EXPECT_NE(reply.body.find(each.message), std::string::npos) << each.what << ": " << reply.body;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(track)), each.link) << each.what;
        // This check follows links, so the linked outside file is read through the path. The null
        // device and the FIFO are skipped; opening a FIFO for reading would block until something
        // opened it for writing.
        if (fs::is_regular_file(track)) {
            EXPECT_EQ(FileBytes(track), each.left) << each.what;
        }
        EXPECT_EQ(fs::symlink_status(track).permissions(), mode) << each.what << ": the mode changed";
        if (fs::exists(outside)) {
            EXPECT_EQ(FileBytes(outside), theirs) << each.what << ": written through the link";
        }
        // Puts the write permission back after the read-only row, because some platforms refuse to
        // delete a read-only file.
        fs::permissions(track, fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove(track, ignored);
    }
}

// Another program's change just before a save, before the watch has seen it: refused every time.
TEST_F(Session, ASaveRightAfterAnotherProgramsChangeIsRefusedEveryTime) {
    for (int round = 0; round < 50; ++round) {
        // Reload makes the file from the round before the loaded one, and no poll follows the
        // write below, so the save itself has to notice the change.
        session_->Reload();
        const std::string theirs =
            tools::EncodeTrack(Swing(20 + static_cast<size_t>(round % 3), static_cast<float>(round)));
        folder_.WriteFile("resource/animation/shot.cam", theirs);
        live::KeyBody body;
        body.keys = Swing(3, -1);
        const live::Reply reply = session_->SaveKeys(body);
        ASSERT_EQ(reply.status, 409) << "round " << round << ": " << reply.body;
        ASSERT_EQ(FileBytes(trackPath()), theirs) << "round " << round;
    }
}

// The page says which version of the track its keys came from: a save from a page that has not
// yet been sent the track now shown is refused, and so is one after the scene named another track.
TEST_F(Session, SavesOnlyToTheTrackThePageShows) {
    const std::string version = State()["track"]["version"];
    live::KeyBody body;
    body.keys = Swing(6, 2);
    // The version that the page's keys are based on. Overwrite stays off, so the save goes through
    // only while this is the session's current version.
    body.base = version;
    live::Reply reply = session_->SaveKeys(body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // A save makes a new version, and its reply carries it. A page has to use that as the base of
    // its next save, or it is refused like the second save here.
    const std::string saved = nlohmann::json::parse(reply.body)["version"];
    EXPECT_NE(saved, version);
    // A second save from a page still on the first version.
    body.keys = Swing(7, 3);
    reply = session_->SaveKeys(body);
    EXPECT_EQ(reply.status, 409) << reply.body;
    // The stale flag marks this refusal, in which the page is behind the session, so that a page
    // need not read the message text.
    EXPECT_EQ(nlohmann::json::parse(reply.body)["stale"], true);
    EXPECT_EQ(FileBytes(trackPath()), tools::EncodeTrack(Swing(6, 2)));
    body.base = saved;
    reply = session_->SaveKeys(body);
    EXPECT_EQ(reply.status, 200) << reply.body;

    WriteScene(R"({"track": "other", "frames": 10})");
    // There is no other.cam, so the play ends in an error, yet this still counts as a change and
    // the session moves on to the new track name.
    ASSERT_TRUE(PollUntilChanged(40));
    body.keys = Swing(8, 4);
    // Even a request to overwrite must not carry the keys of one track over to another. The checks
    // below make sure that no other.cam came into being and that shot.cam still holds the last
    // good save.
    body.overwrite = true;
    reply = session_->SaveKeys(body);
    EXPECT_EQ(reply.status, 409) << reply.body;
    EXPECT_NE(reply.body.find("the scene now names other.cam, not shot.cam"), std::string::npos)
        << reply.body;
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "resource" / "animation" / "other.cam"));
    EXPECT_EQ(FileBytes(trackPath()), tools::EncodeTrack(Swing(7, 3)));
}

TEST_F(Session, ANewGltfExportMakesTheTrackAgain) {
    const auto exportGltf = [this](const std::vector<CameraKey>& keys) {
        gltf::ToGltfRequest request;
        request.keys = keys;
        request.world = records::kIdentityMatrix;
        request.eyeHeight = 1.2;
        request.binary = true;
        std::string bytes, error;
        EXPECT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
        const std::string path = (folder_.path() / "shot.glb").string();
        // Written atomically, so that the session, which watches this file later in the test,
        // cannot find half an export.
        EXPECT_TRUE(tools::WriteFileAtomically(path, bytes, &error)) << error;
        return path;
    };
    tools::FromGltfOptions from;
    // The command writes both the track and the scene, and the scene then remembers which file,
    // camera and model they were made from. That record lets the session repeat the conversion by
    // itself later.
    from.input = exportGltf(Swing(20, 0));
    from.camera = gltf::kCameraNodeName;
    from.follow = gltf::kModelNodeName;
    from.act = "sit";
    from.output = trackPath();
    from.scene = scenePath();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(from, messages), 0) << messages.str();
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_EQ(State()["track"]["from_gltf"], "shot.glb");
    // to-gltf writes key k at k / 15 s: every key a whole frame at 30 fps, the first at frame 0.
    EXPECT_EQ(State()["track"]["source_frames"], (nlohmann::json{{"fps", 30.0}, {"first_frame", 0.0}}));
    const size_t before = State()["keys"].size();
    // The export keys every key: each is a keyframe of the file, so each is a control key.
    const auto everyKey = [](uint32_t count) {
        std::vector<uint32_t> steps(count);
        std::iota(steps.begin(), steps.end(), 0u);
        return nlohmann::json(steps);
    };
    EXPECT_EQ(State()["track"]["control_keys"], everyKey(20));

    // Only the glTF file changes here. The session has to notice it, run the conversion and write
    // the track; reading the track from disk below shows that the file was renewed and not just
    // the session's state.
    exportGltf(Swing(26, 1));
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_EQ(State()["keys"].size(), 26u) << "was " << before;
    EXPECT_EQ(State()["track"]["control_keys"], everyKey(26));
    EXPECT_TRUE(State()["error"].is_null()) << State()["error"];
    tools::TrackData disk;
    std::string error;
    ASSERT_TRUE(tools::ReadTrackFile(trackPath(), &disk, &error));
    EXPECT_EQ(disk.keys.size(), 26u);

    // A file that is not glTF is told as from-gltf tells it; the rows stay.
    folder_.WriteFile("shot.glb", "glTF but not really");
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_EQ(State()["error"].get<std::string>().rfind("camtrack: ", 0), 0u) << State()["error"];
    EXPECT_EQ(State()["keys"].size(), 26u);
}

// The model of a new export goes into the scene with the track: from-gltf would write both.
TEST_F(Session, ANewGltfExportMovesTheModelAsTheFileNowDoes) {
    using gltf_test::TestChannel;
    // Channels name nodes by their position in the list: 0 is the camera, 1 the car and 2 the
    // locator, whose parent is the car. The camera rises by 0.5 in one second in either export;
    // the caller decides whether the car moves too.
    const auto exportGltf = [this](const std::vector<TestChannel>& carMoves) {
        std::vector<TestChannel> channels = {{0, "translation", "LINEAR", {0, 1}, {0, 2, 6, 0, 2.5f, 6}}};
        channels.insert(channels.end(), carMoves.begin(), carMoves.end());
        return gltf_test::WriteGltf(folder_.path() / "walk.gltf",
                                    {{"Cam", -1, true, {0, 2, 6}, {}, {}},
                                     {"Car", -1, false, {}, {}, {}},
                                     {"fall", 1, false, {0.3, 0.9, 0}, {}, {}}},
                                    {{"walk", channels}});
    };
    tools::FromGltfOptions from;
    from.input = exportGltf({});
    from.camera = "Cam";
    from.follow = "Car";
    from.output = trackPath();
    from.scene = scenePath();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(from, messages), 0) << messages.str();
    ASSERT_TRUE(PollUntilChanged(40));
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ReadSceneFile(scenePath(), &scene, &error)) << error;
    // The first export has no channel for the car, so the scene holds a still model. This is the
    // starting point that the second export has to change.
    EXPECT_FALSE(scene.motion);
    EXPECT_TRUE(scene.realize);

    exportGltf({{1, "translation", "LINEAR", {0, 1}, {0, 0, 0, 4, 0, 0}}});
    ASSERT_TRUE(PollUntilChanged(40));
    EXPECT_TRUE(State()["error"].is_null()) << State()["error"];
    records::Scene moved;
    ASSERT_TRUE(tools::ReadSceneFile(scenePath(), &moved, &error)) << error;
    ASSERT_TRUE(moved.motion);
    // One second at 15 matrices a second, with both ends counted, gives 16. The last one is where
    // the car stops.
    ASSERT_EQ(moved.motion->world.size(), 16u);
    // Mirrored into the host's frame: the car ends at x = -4.
    EXPECT_FLOAT_EQ(moved.motion->world.back()[12], -4.0f);
    // The node below the car in the glTF comes into the scene as a locator under its own name.
    ASSERT_EQ(moved.locators.size(), 1u);
    EXPECT_EQ(moved.locators[0].name, "fall");
    // The page plays the scene as written: its rows are those of the file's scene and track.
    tools::TrackData disk;
    ASSERT_TRUE(tools::ReadTrackFile(trackPath(), &disk, &error)) << error;
    ExpectSameRows(State()["data"]["rows"], RowsOf(disk.keys));
}

// A download of the export lands where the user's glTF is; it must not replace it.
TEST_F(Session, OffersTheExportUnderANameThatIsNotTheGltfTheSceneCameFrom) {
    // With a track that did not come from glTF there is no source file to protect, so the plain
    // name is used.
    EXPECT_EQ(session_->ExportGlb(Swing(20, 0)).attachmentName, "shot.glb");

    gltf::ToGltfRequest request;
    request.keys = Swing(20, 0);
    request.binary = true;
    std::string bytes, error;
    ASSERT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
    const std::string source = (folder_.path() / "shot.glb").string();
    ASSERT_TRUE(tools::WriteFileAtomically(source, bytes, &error)) << error;
    tools::FromGltfOptions from;
    from.input = source;
    from.camera = gltf::kCameraNodeName;
    from.follow = gltf::kModelNodeName;
    from.output = trackPath();
    from.scene = scenePath();
    // Running the conversion ties the scene to shot.glb. From the next poll on, that name belongs
    // to the user's own file, and the export has to give way with a different one.
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(from, messages), 0) << messages.str();
    ASSERT_TRUE(PollUntilChanged(40));
    ASSERT_EQ(State()["track"]["from_gltf"], "shot.glb");

    const live::Reply reply = session_->ExportGlb(Swing(20, 0));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.attachmentName, "shot-edited.glb");
}

}  // namespace
