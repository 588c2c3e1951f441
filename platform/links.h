// Symbolic links, where the platform has them (POSIX): an output replaces the file a link ends
// at, never the link, and two names of one file are told apart from two files.
#pragma once

#include <string>

namespace platform {

// The path a chain of symbolic links from `path` ends at, which may not exist yet. False with
// `code` (errno) when a link cannot be read or the chain is longer than 40 links; `target` then
// holds the last path reached. Where links are not followed (Windows) the path itself.
bool FollowLinks(const std::string& path, std::string* target, int* code);

// What a path names, as a key equal for every name of one file: an existing file by its device
// and inode, through links; one yet to be made by its folder's device and inode and its name.
// Where inodes mean nothing (Windows) the canonical path, case folded, stands in.
// `characterDevice` tells a device such as /dev/null, which many names may share harmlessly.
std::string SameFileKey(const std::string& path, bool* characterDevice);

}  // namespace platform
