#include "tools/formats/scene_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "records/utf8_path.h"
#include "tools/io/input_file.h"

namespace tools {

bool ReadSceneFile(const std::string& path, records::Scene* scene, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path file = records::PathFromUtf8(path);
    if (fs::is_directory(file, failure)) {
        *error = path + ": is a folder, not a scene file";
        return false;
    }
    // A FIFO or a device would hold the reader for ever, or never end.
    const fs::file_status status = fs::status(file, failure);
    if (!failure && fs::exists(status) && !fs::is_regular_file(status)) {
        std::string reason;
        *error = path + ": is " + NotARegularFile(path, &reason) + ", not a scene file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open: " + std::generic_category().message(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot read: " + std::generic_category().message(errno);
        return false;
    }
    std::string problem;
    if (!ParseScene(text.str(), scene, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    return true;
}

}  // namespace tools
