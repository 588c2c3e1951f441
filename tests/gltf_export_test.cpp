// to-gltf: what it refuses, and the file it writes.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/gltf/gltf_track.h"

namespace {

using namespace gltf_test;

TEST(ToGltf, BadInputExitsTwoAndWritesNothing) {
    struct Case {
        const char* label;
        std::vector<CameraKey> keys;
        const char* scene;  // nullptr: none
        const char* output;
        const char* message;
    } cases[] = {
        {"one key", {{0, 0, 0, 0, 0, 0}}, nullptr, "out.gltf", "fewer than two keys"},
        {"wrong extension",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         nullptr,
         "out.obj",
         "ends in .gltf or .glb"},
        {"bad scene",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"frames\": -1}",
         "out.glb",
         "key \"frames\""},
        {"flat model",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"model\": {\"world\": [1,0,0,0, 0,0,0,0, 0,0,1,0, 0,0,0,1]}}",
         "out.gltf",
         "cannot be inverted"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "t.cam").string();
        WriteKeys(track, c.keys);
        std::string scene;
        if (c.scene != nullptr) {
            folder.WriteFile("s.json", c.scene);
            scene = (folder.path() / "s.json").string();
        }
        const std::string output = (folder.path() / c.output).string();
        std::ostringstream messages;
        EXPECT_EQ(tools::ToGltfCommand({track, scene, output}, messages), kExitBadInput) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        EXPECT_FALSE(fs::exists(output)) << c.label;
    }
}

}  // namespace
