/*
 * Fills a preview::Page, has preview::PageData turn it into JSON text, parses that text and
 * compares what comes out with what went in. Small helpers build matrices and rows whose numbers
 * are easy to tell apart, so a value in the wrong place shows. The motion tests follow one path:
 * row times pick keys, keys become poses, and runs say which row starts which pose. One test plays
 * a scene file through the development host and holds the page's poses against the frames it
 * recorded; the last one looks at the whole HTML that RenderPage makes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/pictures/preview_html.h"

namespace {

using nlohmann::json;

// JSON has no number for these, so the tests below that read them back expect null.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Element i is from + i / 8, so sixteen neighbours all differ and a shifted index shows. Eighths
// are exact in a float beside small whole numbers: Counting(5)[15] is exactly 6.875, which lets
// the tests compare with equality.
records::Matrix16 Counting(float from) {
    records::Matrix16 m{};
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = from + static_cast<float>(i) / 8.0f;
    }
    return m;
}

// The page carries shotrig-play's JSON Lines, one row a line, whatever the numbers.
TEST(PreviewRows, AreShotrigPlaysJsonLines) {
    struct Case {
        const char* what;
        bool camera;
        // Three vectors in a row, three floats each, in the order the record's camera holds them;
        // not read when camera is false.
        std::array<float, 9> values;
        bool attached[2];
        bool realize;
    } cases[] = {
        {"a camera", true, {1.5f, 2.25f, -3, 0.1f, 1e-7f, -0.0f, 0, 1, 0}, {false, false}, false},
        {"no camera", false, {}, {false, false}, false},
        {"not numbers",
         true,
         {kNaN, kInf, -kInf, 3.4028235e38f, 1.4e-45f, 1, 0, 1, 0},
         {false, false},
         false},
        {"both attached", true, {0, 0, 0, 0, 0, 1, 0, 1, 0}, {true, true}, true},
        {"sabel only", false, {}, {false, true}, true},
        {"none attached", true, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {false, false}, true},
    };
    for (const Case& c : cases) {
        records::FrameRecord record;
        // The frame number is past the largest signed 32-bit value, 2147483647, and the time past
        // the largest unsigned one, 4294967295, so the row is written with integers that need the
        // wide types.
        record.frame = 4000000000ull;
        record.timeMs = 132000000000ull;
        if (c.camera) {
            const auto& v = c.values;
            record.camera = std::array<Vector3, 3>{Vector3{v[0], v[1], v[2]}, Vector3{v[3], v[4], v[5]},
                                                   Vector3{v[6], v[7], v[8]}};
        }
        for (int entry = 0; entry < 2; ++entry) {
            if (c.attached[entry]) {
                // Slot 0 counts from -0.3 and slot 1 from 99.7, so the two matrices cannot be
                // mistaken for each other, and their values have no short exact decimal form.
                records::Matrix16 m = Counting(static_cast<float>(entry) * 100.0f - 0.3f);
                m[5] = kNaN;
                record.attached[entry] = m;
            }
        }
        preview::Page page;
        page.realize = c.realize;
        // The same record twice is enough to show the separator between rows and that none follows
        // the last.
        page.rows = {record, record};
        const std::string line = rows::JsonLine(record, c.realize);
        const std::string data = preview::PageData(page);
        // A match on the text, not on parsed values: each row must be JsonLine's output byte for
        // byte on its own line, and rows must be the last member of the object. Moving a field
        // behind rows fails here even though the JSON would mean the same.
        EXPECT_NE(data.find("\"rows\":[\n" + line + ",\n" + line + "\n]}"), std::string::npos)
            << c.what << ": " << data;
        // Taken as a copy, because operator[] refers into the parsed temporary, which is gone when
        // the statement ends.
        const json rowsRead = json::parse(data)["rows"];
        // Must stop the test on a wrong size, since the next check indexes the array.
        ASSERT_EQ(rowsRead.size(), 2u) << c.what;
        EXPECT_EQ(rowsRead[0], json::parse(line)) << c.what;
    }
}

// Names come from scene files and command lines: any bytes at all.
TEST(PreviewData, NamesOfAnyBytesStayOneJsonString) {
    // `reads` is what a JSON parser should give back. It equals `name` except for bytes that are
    // not UTF-8: 0xff and 0xfe each come back as U+FFFD, the three bytes ef bf bd. The name with a
    // zero byte is given its length, 12, because a plain literal would end at the zero.
    struct Case {
        std::string name;
        std::string reads;
    } cases[] = {
        {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        {"<!-- a comment opens", "<!-- a comment opens"},
        {"quote \" backslash \\ tab \t newline \n", "quote \" backslash \\ tab \t newline \n"},
        {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
        {"\xff\xfe not UTF-8", "\xef\xbf\xbd\xef\xbf\xbd not UTF-8"},
        {"line separator \xe2\x80\xa8 and caf\xc3\xa9", "line separator \xe2\x80\xa8 and caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        preview::Page page;
        page.title = c.name;
        // The extra mark keeps the subtitle different from the title, so swapped fields fail.
        page.subtitle = c.name + "!";
        page.locators.push_back({c.name, 0, Counting(0)});
        const std::string data = preview::PageData(page);
        // With no "<" at all, nothing in the data can close or open a tag.
        EXPECT_EQ(data.find('<'), std::string::npos) << data;
        // parse throws on malformed text, so broken escaping fails the test here before any field
        // is compared.
        const json parsed = json::parse(data);
        EXPECT_EQ(parsed["title"], c.reads);
        EXPECT_EQ(parsed["subtitle"], c.reads + "!");
        EXPECT_EQ(parsed["model"]["locators"][0]["name"], c.reads);
    }
}

TEST(PreviewData, NumbersReadBackAsTheSameFloatsAndOthersAsNull) {
    // Covers a fraction with no exact binary form, negative zero, the smallest and largest
    // positive floats, and the three kinds of value JSON cannot hold.
    const float values[] = {0.1f, -0.0f, 1.4e-45f, 3.4028235e38f, 123456.789f, kNaN, kInf, -kInf};
    for (float value : values) {
        preview::Page page;
        page.world = Counting(1);
        // The same value goes into the world, a bone and a row's camera, and is read back from
        // each of those places below.
        page.world[7] = value;
        page.bones.push_back(Counting(2));
        page.bones[0][0] = value;
        records::FrameRecord& row = page.rows.emplace_back();
        row.camera = {Vector3{value, 1, 2}, Vector3{0, 0, 0}, Vector3{0, 1, 0}};
        const json parsed = json::parse(preview::PageData(page));
        for (const json& read : {parsed["model"]["world"][7], parsed["model"]["bones"][0][0],
                                 parsed["rows"][0]["camera"]["eye"][0]}) {
            if (std::isfinite(value)) {
                // Exact equality on purpose: the text must carry enough digits, up to nine
                // significant ones for a float, to lead back to the same value.
                EXPECT_EQ(read.get<float>(), value) << value;
            } else {
                EXPECT_TRUE(read.is_null()) << value;
            }
        }
    }
}

TEST(PreviewData, CarriesTheSceneAsGiven) {
    preview::Page page;
    page.title = "t";
    page.frameMs = 16;
    page.lookEvery = 0;
    page.realize = true;
    // Each matrix counts from its own start, so at any one index no two agree: index 3 is 2.375 in
    // the second bone but 1.375 in the first.
    page.world = Counting(5);
    page.bones = {Counting(1), Counting(2)};
    // The negative bone index has to arrive as -4, neither clamped nor dropped.
    page.locators = {{"fall", 1, Counting(3)}, {"sabel", -4, Counting(4)}};
    for (uint64_t frame = 1; frame <= 3; ++frame) {
        // The reference is taken anew each turn, because growing the vector may move the rows
        // already in it.
        records::FrameRecord& row = page.rows.emplace_back();
        row.frame = frame;
        row.timeMs = frame * 16;
    }
    // Only the middle row's first slot is filled, so the checks below see both an empty slot, sent
    // as null, and a filled one.
    page.rows[1].attached[0] = Counting(9);
    const json parsed = json::parse(preview::PageData(page));
    EXPECT_EQ(parsed["frame_ms"], 16);
    EXPECT_EQ(parsed["look_every"], 1) << "0 counts as every row";
    EXPECT_EQ(parsed["realize"], true);
    EXPECT_EQ(parsed["model"]["world"][15].get<float>(), Counting(5)[15]);
    EXPECT_EQ(parsed["model"]["bones"][1][3].get<float>(), Counting(2)[3]);
    EXPECT_EQ(parsed["model"]["locators"][1]["bone"], -4);
    EXPECT_EQ(parsed["model"]["locators"][0]["local"][12].get<float>(), Counting(3)[12]);
    ASSERT_EQ(parsed["rows"].size(), 3u);
    EXPECT_EQ(parsed["rows"][2]["time_ms"], 48);
    EXPECT_TRUE(parsed["rows"][0]["attached"][0].is_null());
    EXPECT_EQ(parsed["rows"][1]["attached"][0][2].get<float>(), Counting(9)[2]);
}

// The page draws bones and locators where the rig puts them: translations on different axes,
// so that each factor shows in one coordinate, and the mirror in x.
TEST(PreviewData, CarriesBonesAndLocatorsPlacedAsTheRigPlacesThem) {
    const auto translation = [](float x, float y, float z) {
        // Matrices here act on row vectors, so the move sits in the last row, elements 12 to 14.
        records::Matrix16 m = records::kIdentityMatrix;
        m[12] = x;
        m[13] = y;
        m[14] = z;
        return m;
    };
    preview::Page page;
    // World moves z, the bone moves x. The bone therefore lands at (10, 0, 100) and the mirror
    // makes it (-10, 0, 100). The locator adds (1, 2, 3) to the bone first, giving (11, 2, 103),
    // then (-11, 2, 103).
    page.world = translation(0, 0, 100);
    page.bones = {translation(10, 0, 0)};
    page.locators = {{"fall", 0, translation(1, 2, 3)}, {"sabel", 1, translation(1, 2, 3)}};
    const json parsed = json::parse(preview::PageData(page));
    EXPECT_EQ(parsed["keys_per_second"], 15);
    const json& bone = parsed["model"]["placed_bones"][0];
    // The mirror shows in the axes as well as in the position: the identity's leading 1 turns to
    // -1.
    EXPECT_EQ(bone[0].get<float>(), -1.0f);
    EXPECT_EQ(bone[12].get<float>(), -10.0f);
    EXPECT_EQ(bone[14].get<float>(), 100.0f);
    const json& fall = parsed["model"]["locators"][0]["placed"];
    EXPECT_EQ(fall[12].get<float>(), -11.0f);
    EXPECT_EQ(fall[13].get<float>(), 2.0f);
    EXPECT_EQ(fall[14].get<float>(), 103.0f);
    // The locator names bone 1, but the page has bone 0 only, so there is no place to send.
    EXPECT_TRUE(parsed["model"]["locators"][1]["placed"].is_null()) << "a bone the model does not have";
}

// Products of such matrices just add their moves, so expected positions can be worked out by hand.
records::Matrix16 Translation(float x, float y, float z) {
    records::Matrix16 m = records::kIdentityMatrix;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Rows every `frameMs` from the first frame's end, as the development host times them.
std::vector<records::FrameRecord> RowsEvery(uint64_t frameMs, size_t count) {
    std::vector<records::FrameRecord> rows(count);
    for (size_t index = 0; index < count; ++index) {
        rows[index].frame = index + 1;
        // The first row is at frameMs, not at 0: RowsEvery(100, 10) gives 100, 200 and so on up to
        // 1000 ms.
        rows[index].timeMs = (index + 1) * frameMs;
    }
    return rows;
}

// Turns a JSON array into floats so that one vector comparison checks both the length and every
// element.
std::vector<float> Floats(const json& values) {
    std::vector<float> floats;
    for (const json& value : values) {
        floats.push_back(value.get<float>());
    }
    return floats;
}

TEST(PreviewData, CarriesTheLensTheFigureAndTheScene) {
    // Each yfov is compared as a double, so passing it through a float on the way would fail for
    // 0.6981317007977318. The second scene path holds two-byte UTF-8 letters that must come
    // through unchanged.
    struct Case {
        double yfov;
        float figureHeight;
        std::string scene;
    } cases[] = {{records::kDefaultYfov, 1.5f, "scenes/sample.json"},
                 {0.6981317007977318, 1.2f, "shots/\xc3\xa9t\xc3\xa9.json"},
                 {3.1, 0, ""},
                 {1, kInf, ""},
                 {1, kNaN, ""}};
    for (const Case& c : cases) {
        preview::Page page;
        page.yfov = c.yfov;
        page.figureHeight = c.figureHeight;
        page.scene = c.scene;
        const json parsed = json::parse(preview::PageData(page));
        EXPECT_EQ(parsed["yfov"].get<double>(), c.yfov) << "read back to the last bit";
        EXPECT_EQ(parsed["scene"], c.scene);
        // Both conditions are needed: infinity is above 0 and only isfinite stops it, while 0 is
        // finite and only the comparison stops it.
        if (std::isfinite(c.figureHeight) && c.figureHeight > 0) {
            EXPECT_EQ(parsed["figure"]["eye_height"].get<float>(), c.figureHeight);
        } else {
            EXPECT_TRUE(parsed["figure"].is_null()) << "no eye height, no figure";
        }
        EXPECT_TRUE(parsed["model"]["motion"].is_null()) << "a still model";
    }
}

// The model walks along x, a key a unit, five keys a second; bone 0 and the locator "fall" on it
// are placed through the mirror in x, so the placed points tell the key and the rule apart.
TEST(PreviewData, SendsEachKeyTheRowsShowOnceWithTheRowsThatShowIt) {
    // With the locator's local move the sum is (0.75, 1, 1) before the mirror and the world are
    // applied.
    const records::Matrix16 bone = Translation(0.25f, 1, 0);
    const records::Matrix16 local = Translation(0.5f, 0, 1);
    struct Case {
        const char* what;
        bool worldMoves;
        bool bonesMove;
    } cases[] = {
        {"the world moves", true, false}, {"the bones move", false, true}, {"both move", true, true}};
    for (const Case& c : cases) {
        preview::Page page;
        page.world = Translation(0, 0, 7);
        page.bones = {bone};
        page.locators = {{"fall", 0, local}, {"sabel", 3, local}};
        records::SceneMotion motion;
        motion.rate = 5;
        // A part that does not move gets no keys at all, and the page's own world or bones must
        // then stand in for it in every pose.
        for (int key = 0; key < 4; ++key) {
            if (c.worldMoves) {
                motion.world.push_back(Translation(static_cast<float>(key), 0, 7));
            }
            if (c.bonesMove) {
                motion.bones.push_back({Translation(0.25f, 1, static_cast<float>(key))});
            }
        }
        page.motion = motion;
        // Keys at 0, 200, 400 and 600 ms; rows from 100 ms to 1 s, the last five past the last key.
        page.rows = RowsEvery(100, 10);
        const json parsed = json::parse(preview::PageData(page));
        const json& sent = parsed["model"]["motion"];
        EXPECT_EQ(sent["rate"], 5) << c.what;
        // Each pair is the first row of a run and the index of its pose. At 200 ms a key, row 0
        // (100 ms) shows key 0, rows 1 and 2 (200 and 300 ms) key 1, rows 3 and 4 key 2, and row 5
        // (600 ms) onwards stays on key 3. A row exactly on a key's time already shows that key.
        EXPECT_EQ(sent["runs"], json::parse("[[0,0],[1,1],[3,2],[5,3]]")) << c.what;
        ASSERT_EQ(sent["poses"].size(), 4u) << c.what;
        for (int key = 0; key < 4; ++key) {
            const json& pose = sent["poses"][key];
            const float x = c.worldMoves ? static_cast<float>(key) : 0.0f;
            const float z = c.bonesMove ? static_cast<float>(key) : 0.0f;
            EXPECT_EQ(pose["key"], key) << c.what;
            EXPECT_EQ(pose["world"][12].get<float>(), x) << c.what;
            // The mirror comes before the world's move, so x is key - 0.25 and not its negative.
            // At key 3 with both moving, the bone is at (2.75, 1, 10) and the locator at (2.25, 1,
            // 11).
            EXPECT_EQ(Floats(pose["bones"][0]), (std::vector<float>{x - 0.25f, 1, z + 7})) << c.what;
            EXPECT_EQ(Floats(pose["locators"][0]), (std::vector<float>{x - 0.75f, 1, z + 8})) << c.what;
            EXPECT_TRUE(pose["locators"][1].is_null()) << c.what << ": a bone the model does not have";
        }
        // The model's own parts are where it starts.
        EXPECT_EQ(parsed["model"]["world"][12].get<float>(), 0.0f) << c.what;
    }
}

// Motion no scene file holds (the file's reader refuses it) still gives the page a model to draw.
TEST(PreviewData, MotionThatIsNoneLeavesTheModelWhereItStarts) {
    // `sent` is the expected JSON: null for no motion at all, otherwise the point of bone 0 in
    // each pose sent.
    struct Case {
        const char* what;
        double rate;
        size_t worldKeys;
        size_t boneKeys;
        const char* sent;
    } cases[] = {
        {"no rate", 0, 3, 0, "null"},
        {"a rate that is not a number", std::nan(""), 3, 0, "null"},
        {"no keys", 5, 0, 0, "null"},
        // Rows at 100 and 200 ms show keys 0 and 1; key 1 has a world but no bones.
        {"fewer bone keys than world keys", 5, 3, 1, R"([[1,0,0],[0,0,0]])"},
    };
    for (const Case& c : cases) {
        preview::Page page;
        page.bones = {records::kIdentityMatrix};
        records::SceneMotion motion;
        motion.rate = c.rate;
        for (size_t key = 0; key < c.worldKeys; ++key) {
            motion.world.push_back(records::kIdentityMatrix);
        }
        for (size_t key = 0; key < c.boneKeys; ++key) {
            // Moved by -1 so that the mirror puts it at x = 1, apart from the page's own bone at
            // the origin. Key 0 thus reads [1,0,0] and key 1, which has no bones, reads [0,0,0].
            // Key 2 starts at 400 ms, after the last row, and is not sent.
            motion.bones.push_back({Translation(-1, 0, 0)});
        }
        page.motion = motion;
        page.rows = RowsEvery(100, 2);
        const json sent = json::parse(preview::PageData(page))["model"]["motion"];
        if (std::string(c.sent) == "null") {
            EXPECT_TRUE(sent.is_null()) << c.what;
        } else {
            json bones = json::array();
            for (const json& pose : sent["poses"]) {
                bones.push_back(pose["bones"][0]);
            }
            // json compares numbers by value, so 1 in the expected text equals 1.0 in the sent
            // one.
            EXPECT_EQ(bones, json::parse(c.sent)) << c.what << ": the page's own bones where a key has none";
        }
    }
}

// A slow motion under a long scene sends its keys, not a pose a row; a fast one only the keys the
// frames fall on.
TEST(PreviewData, SendsAPoseAKeyShownNotARow) {
    // At 0.05 keys a second a key lasts 20 s; the 50th starts at 980 s, well inside 10000 s of
    // rows, so all 50 are sent. At 50 a second a key lasts 20 ms and rows 100 ms apart land on
    // keys 5, 10, up to 50: ten poses, the second being key 10.
    struct Case {
        double rate;
        size_t keys;
        size_t rows;
        size_t poses;
        uint64_t secondKey;
    } cases[] = {{0.05, 50, 100000, 50, 1}, {50, 100, 10, 10, 10}};
    for (const Case& c : cases) {
        preview::Page page;
        records::SceneMotion motion;
        motion.rate = c.rate;
        for (size_t key = 0; key < c.keys; ++key) {
            motion.world.push_back(Translation(static_cast<float>(key), 0, 0));
        }
        page.motion = motion;
        page.rows = RowsEvery(100, c.rows);
        const json sent = json::parse(preview::PageData(page))["model"]["motion"];
        EXPECT_EQ(sent["poses"].size(), c.poses) << c.rate;
        // Time only goes forward, so no key is shown again later and there are as many runs as
        // poses.
        EXPECT_EQ(sent["runs"].size(), c.poses) << c.rate;
        EXPECT_EQ(sent["poses"][1]["key"], c.secondKey) << c.rate;
    }
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error of its own.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The page draws the locators of the row's pose where the module put the attached models.
TEST(PreviewData, PosesOfAPlayedWalkHoldTheLocatorsWhereTheModulePutTheAttachedModels) {
    constexpr double kPlacedTolerance = 1e-5;
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadFile(SHOTRIG_SOURCE_DIR "/scenes/walk.json"), &scene, &error)) << error;
    // The rest depends on both: without motion there are no poses to read, and the loop below
    // requires two attached models in every row.
    ASSERT_TRUE(scene.motion && scene.realize);
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    preview::Page page;
    page.world = records::StartWorld(scene);
    page.bones = records::StartBones(scene);
    page.locators = scene.locators;
    page.motion = scene.motion;
    page.rows = result.frames;
    const json sent = json::parse(preview::PageData(page))["model"]["motion"];
    // Guards against a hollow pass, where a model that hardly moves would agree in every row.
    EXPECT_GT(sent["poses"].size(), 10u) << "the model walks";
    size_t run = 0;
    for (size_t row = 0; row < page.rows.size(); ++row) {
        // Steps to the last run that starts at or before this row. Rows are visited in rising
        // order, so `run` is kept between them and never has to go back; with runs starting at 0,
        // 1 and 3, row 2 stays on the second.
        while (run + 1 < sent["runs"].size() && sent["runs"][run + 1][0].get<size_t>() <= row) {
            ++run;
        }
        const json& pose = sent["poses"][sent["runs"][run][1].get<size_t>()];
        // Pairs the scene's locator with the attached slot of the same index, so the scene must
        // list its locators in slot order.
        for (size_t entry = 0; entry < 2; ++entry) {
            ASSERT_TRUE(page.rows[row].attached[entry]);
            for (size_t axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(pose["locators"][entry][axis].get<double>(),
                            (*page.rows[row].attached[entry])[12 + axis], kPlacedTolerance)
                    << "row " << row << " locator " << entry;
            }
        }
    }
}

// The page: markup in a title stays text, and the page's own four parts stand once each.
TEST(PreviewPage, EscapesTheTitleAndHoldsEveryPart) {
    // A check that cannot run fails, saying why.
    ASSERT_TRUE(preview::PageAssetsAvailable())
        << "cannot run: this build carries no three.js (scripts/bootstrap.sh installs it in web/; configure "
           "again)";
    preview::Page page;
    // Holds all five characters that HTML text or attributes need escaped, and a byte that is not
    // UTF-8.
    page.title = "</title><script>x()</script> & 'q' \"d\" \xff";
    const std::string html = preview::RenderPage(page);
    EXPECT_NE(
        html.find("<title>&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt; &amp; &#39;q&#39; &quot;d&quot; "
                  "\xef\xbf\xbd</title>"),
        std::string::npos);
    size_t closers = 0;
    // Searches without the final bracket, so a closing tag with a space before it counts too. One
    // let through from the title would push the count past three.
    for (size_t at = html.find("</script"); at != std::string::npos; at = html.find("</script", at + 1)) {
        ++closers;
    }
    EXPECT_EQ(closers, 3u) << "the data, three.js and the page's script";
    EXPECT_EQ(html.find("@@"), std::string::npos) << "a marker left unfilled";
    EXPECT_NE(html.find("three.js " + preview::ThreeVersion()), std::string::npos);
    const size_t data = html.find("<script type=\"application/json\" id=\"preview-data\">");
    ASSERT_NE(data, std::string::npos);
    // The data holds no opening angle bracket, so the first closing script tag after this point is
    // the real end of the element.
    const size_t begin = html.find('>', data) + 1;
    EXPECT_EQ(json::parse(html.substr(begin, html.find("</script>", begin) - begin)),
              json::parse(preview::PageData(page)));
}

}  // namespace
