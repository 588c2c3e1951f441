/*
 * Puts one set of file calls over Win32 and POSIX: status, descriptors, renaming, copying and
 * splitting paths. Paths arrive as UTF-8 and are widened for Windows, while POSIX takes their
 * bytes unchanged. The status calls turn the system's different records into one FileStatus.
 * Descriptor calls hand back the system call's own result, so callers check for -1 and handle
 * short counts, while RenameOver and CopyFileAside return a bool and put the cause of a failure
 * into a text.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/system_text.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

namespace {

#ifdef _WIN32
using SystemStatus = struct _stat64;
// The wide functions: the narrow ones read names in the ANSI code page.
int SystemStatusOf(const std::string& path, SystemStatus* info) {
    return _wstat64(PathFromUtf8(path).c_str(), info);
}
int SystemStatusOfOpen(int descriptor, SystemStatus* info) { return _fstat64(descriptor, info); }
// _read and _write return an int, so one call is capped at 1 GiB to keep the count representable;
// a larger request comes back short.
constexpr size_t kLargestCall = 0x40000000u;

// Joins the halves into one count of 100-nanosecond ticks: high 1 and low 0 give 4294967296. POSIX
// fills the same field with nanoseconds, so stamps compare only within one platform.
int64_t FileTimeTicks(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The link test comes first because a link to a folder carries the directory bit as well and would
// otherwise be reported as a folder.
FileKind KindOfAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FileKind::kLink;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::kFolder;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return FileKind::kCharacterDevice;
    }
    return FileKind::kRegular;
}
#else
using SystemStatus = struct stat;
int SystemStatusOf(const std::string& path, SystemStatus* info) { return ::stat(path.c_str(), info); }
int SystemStatusOfOpen(int descriptor, SystemStatus* info) { return ::fstat(descriptor, info); }
#endif

// S_IFMT keeps only the type bits: octal 100644 becomes 100000, a regular file. A link shows up
// only in a mode from lstat, since stat and fstat describe the target.
FileKind KindOfMode(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return FileKind::kRegular;
        case S_IFDIR:
            return FileKind::kFolder;
        case S_IFCHR:
            return FileKind::kCharacterDevice;
#ifdef _WIN32
        case _S_IFIFO:
            return FileKind::kPipe;
#else
        case S_IFBLK:
            return FileKind::kBlockDevice;
        case S_IFIFO:
            return FileKind::kFifo;
        case S_IFSOCK:
            return FileKind::kSocket;
        case S_IFLNK:
            return FileKind::kLink;
#endif
        default:
            return FileKind::kOther;
    }
}

// Resets the whole status first, so callers must set modified and readOnly after this call, not
// before.
void Fill(const SystemStatus& info, FileStatus* status) {
    *status = FileStatus{};
    status->kind = KindOfMode(static_cast<unsigned>(info.st_mode));
    status->size = static_cast<uint64_t>(info.st_size);
    status->device = static_cast<uint64_t>(info.st_dev);
    status->inode = static_cast<uint64_t>(info.st_ino);
#ifndef _WIN32
    // Drops the type bits and keeps the twelve permission bits: octal 100644 becomes 0644.
    status->permissions = static_cast<uint32_t>(info.st_mode & 07777);
#endif
}

}  // namespace

#ifdef _WIN32
// IGNORE_INSERTS leaves placeholders such as %1 in the text, as no arguments are passed for them.
// If the system has no message, the zeroed buffer yields an empty string.
std::string WindowsErrorText(unsigned long code) {
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof(text) / sizeof(text[0]), nullptr);
    const std::wstring wide(text);
    std::string shown = Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
    // System messages usually end in a full stop and a line break; trimming them lets the text
    // stand inside a longer line.
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == '.')) {
        shown.pop_back();
    }
    return shown;
}
#endif

// On failure the caller's status is left untouched, whereas StatusOfOpen, StampOf and LinkStatusOf
// reset it.
bool StatusOf(const std::string& path, FileStatus* status) {
    SystemStatus info{};
    if (SystemStatusOf(path, &info) != 0) {
        return false;
    }
    Fill(info, status);
    return true;
}

bool StatusOfOpen(int descriptor, FileStatus* status) {
    SystemStatus info{};
    if (SystemStatusOfOpen(descriptor, &info) != 0) {
        *status = FileStatus{};
        return false;
    }
    Fill(info, status);
    return true;
}

// On Windows this needs no open handle, but it reports only folder or regular and leaves device
// and inode at their defaults.
bool StampOf(const std::string& path, FileStatus* status) {
    *status = FileStatus{};
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(PathFromUtf8(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        return false;
    }
    status->kind =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder : FileKind::kRegular;
    status->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status->modified = FileTimeTicks(data.ftLastWriteTime);
    return true;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    Fill(info, status);
    // Widened before multiplying, so a narrow time_t cannot overflow: 2 s and 5 ns give
    // 2000000005.
    status->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
#endif
}

bool LinkStatusOf(const std::string& path, FileStatus* status) {
    *status = FileStatus{};
#ifdef _WIN32
    // OPEN_REPARSE_POINT opens a link itself and not its target; BACKUP_SEMANTICS is what lets
    // CreateFileW open a folder at all.
    const HANDLE file =
        CreateFileW(PathFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool found = GetFileInformationByHandle(file, &info) != 0;
    // Closed before the result is tested, so both outcomes release the handle.
    CloseHandle(file);
    if (!found) {
        return false;
    }
    status->kind = KindOfAttributes(info.dwFileAttributes);
    status->device = info.dwVolumeSerialNumber;
    status->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status->modified = FileTimeTicks(info.ftLastWriteTime);
    status->readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
#else
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    Fill(info, status);
    status->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Root may write a file without a write bit, but an owner who took it away meant it to stay.
    status->readOnly = (info.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
    return true;
#endif
}

// Follows links on POSIX, so a dangling link counts as absent there; use LinkStatusOf to see the
// link itself.
bool PathExists(const std::string& path) {
#ifdef _WIN32
    return _waccess(PathFromUtf8(path).c_str(), 0) == 0;
#else
    return ::access(path.c_str(), F_OK) == 0;
#endif
}

int OpenToRead(const std::string& path) {
#ifdef _WIN32
    return _wopen(PathFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here. The flag stays on the
    // descriptor until WaitOnReads clears it.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
}

void WaitOnReads(int descriptor) {
#ifndef _WIN32
    const int flags = fcntl(descriptor, F_GETFL);
    // Changes only the one flag and keeps the rest; when the flags cannot be read, the descriptor
    // stays as it was.
    if (flags >= 0) {
        (void)fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
#else
    (void)descriptor;
#endif
}

// Fails when the name already exists, even as a dangling link, so a successful call has made a new
// file. On POSIX the umask may narrow the permissions; SetPermissions sets them exactly.
int CreateExclusive(const std::string& path, uint32_t permissions) {
#ifdef _WIN32
    (void)permissions;
    return _wopen(PathFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
#endif
}

// Neither creates nor truncates: the file must exist, and old bytes past the last one written
// remain.
int OpenToWriteInPlace(const std::string& path) {
#ifdef _WIN32
    return _wopen(PathFromUtf8(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

int StandardOutputForBytes() {
#ifdef _WIN32
    // Text mode would write each "\n" as "\r\n" and corrupt binary output.
    _setmode(1, _O_BINARY);
    return 1;
#else
    return STDOUT_FILENO;
#endif
}

// May return fewer bytes than asked for: 0 is the end and -1 an error in errno, which on POSIX can
// be EINTR or, before WaitOnReads, EAGAIN.
int64_t ReadSome(int descriptor, char* into, size_t size) {
#ifdef _WIN32
    return _read(descriptor, into, static_cast<unsigned>(size > kLargestCall ? kLargestCall : size));
#else
    return ::read(descriptor, into, size);
#endif
}

// May write only part of the data; the caller continues from the returned count.
int64_t WriteSome(int descriptor, const char* data, size_t size) {
#ifdef _WIN32
    return _write(descriptor, data, static_cast<unsigned>(size > kLargestCall ? kLargestCall : size));
#else
    return ::write(descriptor, data, size);
#endif
}

// Does nothing on Windows yet reports success, so shared callers need no special case.
int SetPermissions(int descriptor, uint32_t permissions) {
#ifdef _WIN32
    (void)descriptor;
    (void)permissions;
    return 0;
#else
    return ::fchmod(descriptor, static_cast<mode_t>(permissions));
#endif
}

int SyncFile(int descriptor) {
#ifdef _WIN32
    return _commit(descriptor);
#else
    return ::fsync(descriptor);
#endif
}

int CloseFile(int descriptor) {
#ifdef _WIN32
    return _close(descriptor);
#else
    return ::close(descriptor);
#endif
}

int RemoveFile(const std::string& path) {
#ifdef _WIN32
    return _wunlink(PathFromUtf8(path).c_str());
#else
    return ::unlink(path.c_str());
#endif
}

// Replaces an existing target. The reason is written only on failure.
bool RenameOver(const std::string& from, const std::string& to, std::string* reason) {
#ifdef _WIN32
    if (MoveFileExW(PathFromUtf8(from).c_str(), PathFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    *reason = WindowsErrorText(GetLastError());
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        // The rename itself is durable once the folder is synced.
        const int folder = ::open(FolderOfPath(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened or synced does not turn the result into a failure,
        // because the rename has already happened.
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

namespace {

#ifndef _WIN32
// Returns true only once the input has ended and everything read was written; on false, errno
// holds the cause.
bool CopyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        // A write may take only part: of 65536 bytes read, a write of 40000 leaves 25536 to send
        // from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                // A write of zero bytes sets no errno, so one is supplied; otherwise the caller
                // would report a stale cause.
                if (put == 0) {
                    errno = ENOSPC;
                }
                return false;
            }
            done += put;
        }
    }
}
#endif

}  // namespace

bool CopyFileAside(const std::string& file, const std::string& backup, std::string* reason) {
#ifdef _WIN32
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::copy_file(PathFromUtf8(file), PathFromUtf8(backup), fs::copy_options::none, failure);
    if (failure) {
        *reason = failure.message();
        // An existing backup was not made by this call and must survive; after other errors the
        // partial copy is removed.
        if (failure != std::errc::file_exists) {
            std::error_code ignored;
            fs::remove(PathFromUtf8(backup), ignored);
        }
        return false;
    }
    return true;
#else
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // If fstat fails, no backup is created and the -1 leads to the same error path, with errno
    // from whichever call failed.
    const int to = ::fstat(from, &info) == 0
                       ? ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                info.st_mode & 07777)
                       : -1;
    if (to < 0) {
        *reason = std::strerror(errno);
        ::close(from);
        return false;
    }
    // The copy is what the user gets back: the old file's permissions, not the umask's.
    bool copied = ::fchmod(to, info.st_mode & 07777) == 0 && CopyBytes(from, to);
    // Saved now because the closes below may overwrite errno.
    int code = errno;
    // Closing can report a delayed write error, which makes the copy a failure; an earlier error
    // keeps its own code.
    if (::close(to) != 0 && copied) {
        copied = false;
        code = errno;
    }
    ::close(from);
    if (!copied) {
        *reason = std::strerror(code);
        ::unlink(backup.c_str());
    }
    return copied;
#endif
}

// False also when the folder already exists, so true means this call made it. On POSIX only the
// owner has access.
bool CreatePrivateFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::create_directory(folder, error);
#else
    return ::mkdir(folder.c_str(), 0700) == 0;
#endif
}

std::FILE* OpenStream(const std::filesystem::path& file) {
#ifdef _WIN32
    // The narrow functions read names in the ANSI code page; the wide ones take every name.
    return _wfopen(file.c_str(), L"rb");
#else
    return std::fopen(file.c_str(), "rb");
#endif
}

#ifdef _WIN32
const char kPathSeparators[] = "/\\";
#else
const char kPathSeparators[] = "/";
#endif

// strchr also matches the terminating zero of its string, so a zero character is ruled out first.
bool IsPathSeparator(char c) { return c != '\0' && std::strchr(kPathSeparators, c) != nullptr; }

// Cuts at the last separator: "a/b.txt" gives "a", "/x" keeps its root "/", and "x" gives ".". A
// trailing separator counts as the last one, so "a/b/" gives "a/b".
std::string FolderOfPath(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) {
        --cut;
    }
    if (cut == 0) {
        return ".";
    }
    return cut == 1 ? path.substr(0, 1) : path.substr(0, cut - 1);
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

}  // namespace platform
