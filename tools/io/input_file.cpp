#include "tools/io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "records/utf8_path.h"
#include "tools/text/text_escape.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

#ifdef _WIN32
constexpr int kReadFlags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
int ReadSome(int descriptor, char* into, size_t size) {
    return _read(descriptor, into, static_cast<unsigned>(size > 0x40000000u ? 0x40000000u : size));
}
int CloseInput(int descriptor) { return _close(descriptor); }
using FileInfo = struct _stat64;
// The wide functions: the narrow ones read names in the ANSI code page.
int OpenInput(const std::string& path) { return _wopen(records::PathFromUtf8(path).c_str(), kReadFlags); }
int StatOf(const std::string& path, FileInfo* info) {
    return _wstat64(records::PathFromUtf8(path).c_str(), info);
}
int StatOfOpen(int descriptor, FileInfo* info) { return _fstat64(descriptor, info); }
#else
// Not blocking while it opens: a FIFO without a writer would hold open() itself.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
ssize_t ReadSome(int descriptor, char* into, size_t size) { return ::read(descriptor, into, size); }
int CloseInput(int descriptor) { return ::close(descriptor); }
using FileInfo = struct stat;
int OpenInput(const std::string& path) { return ::open(path.c_str(), kReadFlags); }
int StatOf(const std::string& path, FileInfo* info) { return ::stat(path.c_str(), info); }
int StatOfOpen(int descriptor, FileInfo* info) { return ::fstat(descriptor, info); }
#endif

std::string KindOf(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "";
        case S_IFDIR:
            return "a folder";
        case S_IFCHR:
            return "a device";
#ifndef _WIN32
        case S_IFBLK:
            return "a device";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
#else
        case _S_IFIFO:
            return "a pipe";
#endif
        default:
            return "not a regular file";
    }
}

std::string Refusal(const std::string& path, const std::string& kind) {
    return "cannot read " + TerminalText(path) + ": it is " + kind + ", not a file";
}

}  // namespace

std::string NotARegularFile(const std::string& path, std::string* failure) {
    FileInfo info{};
    if (StatOf(path, &info) != 0) {
        *failure = std::strerror(errno);
        return "";
    }
    failure->clear();
    return KindOf(static_cast<unsigned>(info.st_mode));
}

bool ReadWholeFile(const std::string& path, uint64_t largest, std::string* bytes, ReadFailure* failure) {
    using Stage = ReadFailure::Stage;
    *failure = ReadFailure{};
    FileInfo named{};
    if (StatOf(path, &named) != 0) {
        *failure = {Stage::kOpen, errno, "", 0};
        return false;
    }
    const std::string kind = KindOf(static_cast<unsigned>(named.st_mode));
    if (!kind.empty()) {
        *failure = {Stage::kNotAFile, 0, kind, 0};
        return false;
    }
    const int descriptor = OpenInput(path);
    if (descriptor < 0) {
        *failure = {Stage::kOpen, errno, "", 0};
        return false;
    }
    // The path may have been swapped for something else since it was looked at: what counts is
    // what was opened.
    FileInfo info{};
    if (StatOfOpen(descriptor, &info) != 0 || !KindOf(static_cast<unsigned>(info.st_mode)).empty()) {
        const std::string opened = KindOf(static_cast<unsigned>(info.st_mode));
        CloseInput(descriptor);
        *failure = {Stage::kNotAFile, 0, opened.empty() ? "not a regular file" : opened, 0};
        return false;
    }
#ifndef _WIN32
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) {
        (void)fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
#endif
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > largest) {
        CloseInput(descriptor);
        *failure = {Stage::kTooLarge, 0, "", size};
        return false;
    }
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t filled = 0;
    char probe = 0;
    // A byte past the size the file had, to see one that grows while it is read.
    while (true) {
        const bool probing = filled == bytes->size();
        char* into = probing ? &probe : &(*bytes)[filled];
        const auto got = ReadSome(descriptor, into, probing ? 1 : bytes->size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int code = errno;
            CloseInput(descriptor);
            *failure = {Stage::kRead, code, "", 0};
            return false;
        }
        if (got == 0) {
            break;
        }
        if (probing) {
            CloseInput(descriptor);
            *failure = {Stage::kGrew, 0, "", 0};
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    CloseInput(descriptor);
    bytes->resize(filled);
    return true;
}

bool ReadInputFile(const std::string& path, uint64_t largest, std::string* bytes, std::string* error) {
    using Stage = ReadFailure::Stage;
    ReadFailure failure;
    if (ReadWholeFile(path, largest, bytes, &failure)) {
        return true;
    }
    const std::string shown = TerminalText(path);
    switch (failure.stage) {
        case Stage::kOpen:
            *error = "cannot open " + shown + ": " + std::strerror(failure.code);
            break;
        case Stage::kNotAFile:
            *error = Refusal(path, failure.kind);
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
