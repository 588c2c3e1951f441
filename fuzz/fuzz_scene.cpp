// shotrig-play scene files of any text: a clean error naming a key, or a scene that checks.
#include <cstdlib>

#include "devhost/scene_builder.h"
#include "tools/formats/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    records::Scene scene;
    std::string error;
    if (!tools::ParseScene(text, &scene, &error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!devhost::CheckScene(scene, &error) && error.find("key \"model.locators[") != 0) {
        std::abort();
    }
    return 0;
}
