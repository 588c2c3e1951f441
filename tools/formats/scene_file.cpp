/*
 * Loads a scene from disk: it turns away folders and special files before opening anything, reads
 * the whole text, then hands it to ParseScene. Each failure puts the path in front of its message.
 */
#include "tools/formats/scene_file.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "tools/io/input_file.h"

namespace tools {

bool ReadSceneFile(const std::string& path, records::Scene* scene, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path file = platform::PathFromUtf8(path);
    // A path that does not exist passes this test and the next; the read below then reports why it
    // cannot be opened.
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
    std::string text;
    platform::ReadFailure read;
    // The largest size_t as the limit puts no cap on the file's size.
    if (!platform::ReadWholeFile(path, std::numeric_limits<size_t>::max(), &text, &read)) {
        using Stage = platform::ReadFailure::Stage;
        if (read.stage == Stage::kNotAFile) {
            *error = path + ": is " + KindText(read.kind) + ", not a scene file";
        } else if (read.stage == Stage::kGrew || read.code == 0) {
            *error = path + ": cannot read: it grew while it was read";
        } else {
            const char* stage = read.stage == Stage::kOpen ? ": cannot open: " : ": cannot read: ";
            *error = path + stage + std::generic_category().message(read.code);
        }
        return false;
    }
    std::string problem;
    // Members read before a bad one stay in `scene`, so after a failure it may be partly changed.
    if (!ParseScene(text, scene, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    return true;
}

}  // namespace tools
