/*
 * Walks a chain of symbolic links one hop at a time until lstat meets a name that is not a link,
 * and hands that name back through `target`. On Windows it compiles to nothing.
 */
#include "tools/io/platform_links.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tools {

namespace {

// The folder a relative link's target is read from: "." for a bare name, "/" for the root.
std::string FolderOfLink(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && path[cut - 1] != '/') {
        --cut;
    }
    if (cut == 0) {
        return ".";
    }
    return cut == 1 ? path.substr(0, 1) : path.substr(0, cut - 1);
}

}  // namespace

bool FollowLinks(const std::string& path, std::string* target, int* code) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        *target = current;
        struct stat info {};
        // A failed lstat also ends the chain as a success, so a dangling link yields the path
        // where its file would be made.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        char buffer[4096];
        const ssize_t length = readlink(current.c_str(), buffer, sizeof(buffer));
        // readlink cuts a long target short without an error, so a full buffer counts as too long.
        if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
            *code = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(buffer, static_cast<size_t>(length));
        if (next.empty() || next[0] != '/') {
            next = FolderOfLink(current) + "/" + next;
        }
        current = next;
    }
    *target = current;
    *code = ELOOP;
    return false;
}

}  // namespace tools
#endif
