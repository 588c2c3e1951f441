// Input files read whole (platform/whole_file.h), in the programs' words: only regular files,
// since a FIFO would block the reader for ever and a device may never end. Errors name the path
// (escaped for the terminal) and the reason; callers exit with kExitBadInput.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tools {

// Reads the file at `path` when it is a regular file (symbolic links followed) of at most
// `largest` bytes; a larger file is refused from its size, without reading it.
bool ReadInputFile(const std::string& path, uint64_t largest, std::string* bytes, std::string* error);

// What a file that is not a regular one is, as said in errors ("a folder", "a FIFO", ...); empty
// for a regular file.
std::string KindText(platform::FileKind kind);

// The kind of a path that is not a regular file, in those words, or empty for a regular file;
// with `failure`, the reason it could not be looked at.
std::string NotARegularFile(const std::string& path, std::string* failure);

}  // namespace tools
