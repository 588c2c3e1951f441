// Input files read whole, but only regular files: a FIFO would block the reader for ever and a
// device may never end, so both are refused before anything waits on them, as folders are.
// Errors name the path (escaped for the terminal) and the reason; callers exit with
// kExitBadInput.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// Why a whole read stopped: at the open (`code` the errno, also when the path cannot be looked
// at), at what is not a regular file (`kind` says what it is), at a size above the bound, at a read
// (`code`), or at a file that grew while it was read.
struct ReadFailure {
    enum class Stage { kNone, kOpen, kNotAFile, kTooLarge, kRead, kGrew };
    Stage stage = Stage::kNone;
    int code = 0;
    std::string kind;
    uint64_t size = 0;
};

// The one reader of whole files: the file at `path` when it is a regular file (symbolic links
// followed, the one opened is the one checked) of at most `largest` bytes, a larger file refused
// from its size without reading it. Callers word the failure in their own messages.
bool ReadWholeFile(const std::string& path, uint64_t largest, std::string* bytes, ReadFailure* failure);

// Reads the file at `path` when it is a regular file (symbolic links followed) of at most
// `largest` bytes; a larger file is refused from its size, without reading it.
bool ReadInputFile(const std::string& path, uint64_t largest, std::string* bytes, std::string* error);

// The kind of a path that is not a regular file, as said in errors ("a folder", "a FIFO", ...),
// or empty for a regular file; with `failure`, the reason it could not be looked at.
std::string NotARegularFile(const std::string& path, std::string* failure);

}  // namespace tools
