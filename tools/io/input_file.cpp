/*
 * Reads a whole input file and turns the platform layer's outcome into an error fit for a
 * terminal. The platform reader reports the stage at which it failed, and the message is chosen by
 * that stage, with the path escaped. The words for a file's kind are shared between the reader's
 * refusal and the check that only looks at a path.
 */
#include "tools/io/input_file.h"

#include <cerrno>
#include <cstring>

#include "platform/whole_file.h"
#include "tools/text/text_escape.h"

namespace tools {

namespace {

std::string Refusal(const std::string& path, const std::string& kind) {
    return "cannot read " + TerminalText(path) + ": it is " + kind + ", not a file";
}

}  // namespace

std::string KindText(platform::FileKind kind) {
    using platform::FileKind;
    switch (kind) {
        case FileKind::kRegular:
            return "";
        case FileKind::kFolder:
            return "a folder";
        case FileKind::kCharacterDevice:
        case FileKind::kBlockDevice:
            return "a device";
        case FileKind::kFifo:
            return "a FIFO";
        case FileKind::kPipe:
            return "a pipe";
        case FileKind::kSocket:
            return "a socket";
        case FileKind::kLink:
        case FileKind::kOther:
            break;
    }
    return "not a regular file";
}

// An empty result has two meanings, a regular file or a path that could not be looked at, so
// callers must test `failure`, which is cleared on success.
std::string NotARegularFile(const std::string& path, std::string* failure) {
    platform::FileStatus status;
    if (!platform::StatusOf(path, &status)) {
        *failure = std::strerror(errno);
        return "";
    }
    failure->clear();
    return KindText(status.kind);
}

bool ReadInputFile(const std::string& path, uint64_t largest, std::string* bytes, std::string* error) {
    using Stage = platform::ReadFailure::Stage;
    platform::ReadFailure failure;
    if (platform::ReadWholeFile(path, largest, bytes, &failure)) {
        return true;
    }
    const std::string shown = TerminalText(path);
    switch (failure.stage) {
        case Stage::kOpen:
            *error = "cannot open " + shown + ": " + std::strerror(failure.code);
            break;
        // For a folder named data this gives "cannot read data: it is a folder, not a file".
        case Stage::kNotAFile:
            *error = Refusal(path, KindText(failure.kind));
            break;
        case Stage::kTooLarge:
            *error = "cannot read " + shown + ": " + std::to_string(failure.size) + " bytes, more than the " +
                     std::to_string(largest) + " it may hold";
            break;
        case Stage::kRead:
            *error = "cannot read " + shown + ": " + std::strerror(failure.code);
            break;
        case Stage::kGrew:
        case Stage::kNone:
            *error = "cannot read " + shown + ": it grew while it was read";
            break;
    }
    return false;
}

}  // namespace tools
