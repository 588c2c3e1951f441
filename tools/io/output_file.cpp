#include "tools/io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "records/utf8_path.h"
#include "tools/io/platform_links.h"
#include "tools/io/temporary_registry.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

#ifdef _WIN32
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
constexpr int kInPlaceFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
constexpr int kStandardOutput = 1;
int WriteSome(int descriptor, const char* data, size_t size) {
    return _write(descriptor, data, static_cast<unsigned>(size > 0x40000000u ? 0x40000000u : size));
}
int Sync(int descriptor) { return _commit(descriptor); }
int CloseDescriptor(int descriptor) { return _close(descriptor); }
// The wide functions: the narrow ones read names in the ANSI code page.
int OpenPath(const std::string& path, int flags, int mode = 0) {
    return _wopen(records::PathFromUtf8(path).c_str(), flags, mode);
}
using FileInfo = struct _stat64;
int StatOf(const std::string& path, FileInfo* info) {
    return _wstat64(records::PathFromUtf8(path).c_str(), info);
}
int RemoveFile(const std::string& path) { return _wunlink(records::PathFromUtf8(path).c_str()); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Not truncated: a device or FIFO has nothing to truncate, and a terminal must not become ours.
constexpr int kInPlaceFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
constexpr int kStandardOutput = STDOUT_FILENO;
ssize_t WriteSome(int descriptor, const char* data, size_t size) { return ::write(descriptor, data, size); }
int Sync(int descriptor) { return ::fsync(descriptor); }
int CloseDescriptor(int descriptor) { return ::close(descriptor); }
int OpenPath(const std::string& path, int flags, int mode = 0) { return ::open(path.c_str(), flags, mode); }
using FileInfo = struct stat;
int StatOf(const std::string& path, FileInfo* info) { return ::stat(path.c_str(), info); }
int RemoveFile(const std::string& path) { return ::unlink(path.c_str()); }
bool IsSeparator(char c) { return c == '/'; }
#endif

std::string Failure(const std::string& path, int code) {
    return "cannot write " + path + ": " + std::strerror(code);
}

std::string Folder(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1])) {
        --cut;
    }
    if (cut == 0) {
        return ".";
    }
    return cut == 1 ? path.substr(0, 1) : path.substr(0, cut - 1);
}

std::string BaseName(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1])) {
        --cut;
    }
    return path.substr(cut);
}

// A temporary's name adds 16 bytes to the target's; names near the 255 bytes a folder entry
// holds are cut (never inside a UTF-8 sequence) so that every legal name can be written.
constexpr size_t kLongestEntry = 255;
constexpr size_t kTemporaryExtra = 16;
std::string ShortBase(const std::string& base) {
    if (base.size() + kTemporaryExtra <= kLongestEntry) {
        return base;
    }
    size_t cut = kLongestEntry - kTemporaryExtra;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0u) == 0x80u) {
        --cut;
    }
    return base.substr(0, cut);
}

std::string RandomTail(int attempt) {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32),
                           static_cast<unsigned>(getpid())};
        return std::mt19937_64(seed);
    }();
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::lock_guard<std::mutex> guard(lock);
    std::string tail;
    uint64_t bits = generator() ^ static_cast<uint64_t>(attempt);
    for (int letter = 0; letter < 10; ++letter) {
        tail += kLetters[bits % 62];
        bits /= 62;
    }
    return tail;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* reason) {
#ifdef _WIN32
    if (MoveFileExW(records::PathFromUtf8(from).c_str(), records::PathFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                   text, sizeof(text) / sizeof(text[0]), nullptr);
    const std::wstring wide(text);
    *reason = records::Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
    while (!reason->empty() && (reason->back() == '\n' || reason->back() == '\r' || reason->back() == '.')) {
        reason->pop_back();
    }
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        // The rename itself is durable once the folder is synced.
        const int folder = ::open(Folder(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }
    *reason = std::strerror(errno);
    return false;
#endif
}

}  // namespace

OutputFile::OutputFile() : OutputFile(RandomTail) {}

OutputFile::OutputFile(NameSource names) : names_(std::move(names)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    finished_ = false;
    if (descriptor_ >= 0 && ownsDescriptor_) {
        CloseDescriptor(descriptor_);
    }
    descriptor_ = -1;
    ownsDescriptor_ = false;
    if (!temporary_.empty()) {
        RemoveFile(temporary_);
        temporary_.clear();
    }
    UnregisterTemporary(signalSlot_);
    signalSlot_ = -1;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    Discard();
    path_ = path;
    if (path == "-") {
#ifdef _WIN32
        // The same bytes on every platform: no CR added before each LF.
        _setmode(kStandardOutput, _O_BINARY);
#endif
        descriptor_ = kStandardOutput;
        return true;
    }
    if (path.empty()) {
        *error = Failure("\"\"", ENOENT);
        return false;
    }
    target_ = path;
#ifndef _WIN32
    int code = 0;
    if (!FollowLinks(path, &target_, &code)) {
        *error = Failure(path, code);
        return false;
    }
#endif
    FileInfo existing{};
    const bool exists = StatOf(target_, &existing) == 0;
    if (exists && (existing.st_mode & S_IFMT) == S_IFDIR) {
        *error = Failure(path, EISDIR);
        return false;
    }
    if (exists && (existing.st_mode & S_IFMT) != S_IFREG) {
        descriptor_ = OpenPath(target_, kInPlaceFlags);
        if (descriptor_ < 0) {
            *error = Failure(path, errno);
            return false;
        }
        ownsDescriptor_ = true;
        return true;
    }
    const std::string stem = Folder(target_) + "/." + ShortBase(BaseName(target_)) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + names_(attempt) + ".tmp";
        const EndingSignalsHeld held;
        descriptor_ = OpenPath(candidate, kCreateFlags, 0666);
        if (descriptor_ >= 0) {
            temporary_ = candidate;
            ownsDescriptor_ = true;
            signalSlot_ = RegisterTemporary(candidate);
#ifndef _WIN32
            // A replaced file keeps who may read it.
            if (exists) {
                (void)fchmod(descriptor_, existing.st_mode & 07777);
            }
#endif
            return true;
        }
        if (errno != EEXIST) {
            *error = Failure(path, errno);
            return false;
        }
    }
    *error = Failure(path, EEXIST);
    return false;
}

bool OutputFile::Write(std::string_view data, std::string* error) {
    if (descriptor_ < 0) {
        *error = Failure(path_, EBADF);
        return false;
    }
    while (!data.empty()) {
        const auto written = WriteSome(descriptor_, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int code = written < 0 ? errno : ENOSPC;
            *error = Failure(path_, code);
            Discard();
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool OutputFile::Finish(std::string* error) {
    if (descriptor_ < 0) {
        *error = Failure(path_, EBADF);
        return false;
    }
    if (temporary_.empty()) {
        const bool closed = !ownsDescriptor_ || CloseDescriptor(descriptor_) == 0;
        const int code = errno;
        descriptor_ = -1;
        ownsDescriptor_ = false;
        finished_ = closed;
        if (!closed) {
            *error = Failure(path_, code);
        }
        return closed;
    }
    // Some file systems report a full disk only when the data is synced or the file closed.
    int code = Sync(descriptor_) == 0 ? 0 : errno;
    if (CloseDescriptor(descriptor_) != 0 && code == 0) {
        code = errno;
    }
    descriptor_ = -1;
    ownsDescriptor_ = false;
    if (code != 0) {
        *error = Failure(path_, code);
        Discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Publish(std::string* error) {
    if (!finished_) {
        *error = Failure(path_, EBADF);
        return false;
    }
    finished_ = false;
    if (temporary_.empty()) {
        return true;
    }
    std::string reason;
    if (!ReplaceFile(temporary_, target_, &reason)) {
        *error = "cannot write " + path_ + ": " + reason;
        Discard();
        return false;
    }
    temporary_.clear();
    UnregisterTemporary(signalSlot_);
    signalSlot_ = -1;
    return true;
}

bool OutputFile::Commit(std::string* error) { return Finish(error) && Publish(error); }

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error) {
    OutputFile file;
    return file.Open(path, error) && file.Write(content, error) && file.Commit(error);
}

}  // namespace tools
