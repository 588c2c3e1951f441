// Symbolic links, where the platform has them (POSIX): an output replaces the file a link ends
// at, never the link, and two names of one file are told apart from two files.
#pragma once

#include <string>

namespace tools {

#ifndef _WIN32
// The path a chain of symbolic links from `path` ends at, which may not exist yet. False with
// `code` (errno) when a link cannot be read or the chain is longer than 40 links; `target` then
// holds the last path reached.
bool FollowLinks(const std::string& path, std::string* target, int* code);
#endif

}  // namespace tools
