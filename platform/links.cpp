/*
 * Resolves chains of symbolic links one step at a time and builds text keys that compare equal
 * when two paths name one file. On POSIX the key comes from stat when the file exists; otherwise
 * the link walk finds where the file would be created, and that folder's identity plus the last
 * name makes the key. On Windows FollowLinks hands the path back unchanged and the key is the
 * canonical path in lower case.
 */
#include "platform/links.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace platform {

namespace fs = std::filesystem;

#ifdef _WIN32

bool FollowLinks(const std::string& path, std::string* target, int*) {
    *target = path;
    return true;
}

std::string SameFileKey(const std::string& path, bool* characterDevice) {
    *characterDevice = false;
    std::error_code failure;
    std::string canonical = Utf8FromPath(fs::weakly_canonical(PathFromUtf8(path), failure));
    if (failure) {
        canonical = path;
    }
    std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::replace(canonical.begin(), canonical.end(), '/', '\\');
    return canonical;
}

#else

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

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool FollowLinks(const std::string& path, std::string* target, int* code) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        *target = current;
        struct stat info {};
        // A failed lstat ends the walk as a success too, so a dangling link yields the path it
        // names.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        char buffer[4096];
        // readlink adds no terminating NUL, so its length bounds the string. A full buffer may
        // hold a cut-off target, so 4095 bytes is the longest accepted.
        const ssize_t length = readlink(current.c_str(), buffer, sizeof(buffer));
        if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
            *code = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(buffer, static_cast<size_t>(length));
        // A relative target counts from the link's own folder: "out/a" pointing to "b" gives
        // "out/b".
        if (next.empty() || next[0] != '/') {
            next = FolderOfLink(current) + "/" + next;
        }
        current = next;
    }
    *target = current;
    *code = ELOOP;
    return false;
}

std::string SameFileKey(const std::string& path, bool* characterDevice) {
    *characterDevice = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        *characterDevice = S_ISCHR(info.st_mode);
        // The leading word keeps the three forms of key (file, entry, path) from ever matching one
        // another.
        return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    // Where a link cannot be read, the last path reached.
    std::string target;
    int code = 0;
    (void)FollowLinks(path, &target, &code);
    struct stat folder {};
    const std::string name = fs::path(target).filename().string();
    if (::stat(FolderOf(target).c_str(), &folder) == 0) {
        return "entry " + std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name;
    }
    return "path " + target;
}

#endif

}  // namespace platform
