#include "serve/track_save.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "records/utf8_path.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace live {

namespace fs = std::filesystem;

namespace {

std::string FileName(const std::string& path) {
    return records::Utf8FromPath(records::PathFromUtf8(path).filename());
}

SaveResult Refused(SaveOutcome outcome, const std::string& message) {
    SaveResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

std::string TemporaryName(const std::string& path, int attempt) {
    std::random_device device;
    const fs::path file = records::PathFromUtf8(path);
    return records::Utf8FromPath(
        file.parent_path() / records::PathFromUtf8("." + records::Utf8FromPath(file.filename()) + ".saving-" +
                                                   std::to_string(device()) + "-" + std::to_string(attempt)));
}

#if defined(_WIN32)
std::string SystemReason(DWORD code) {
    // Wide, so that a system text in any language arrives as UTF-8.
    wchar_t text[256] = {0};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof(text) / sizeof(text[0]), nullptr);
    const std::wstring wide(text);
    std::string reason = records::Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}
#endif

}  // namespace

std::string FileIdentity::Text() const {
    if (!exists) {
        return "none";
    }
    return std::to_string(device) + "-" + std::to_string(inode) + "-" + std::to_string(size) + "-" +
           std::to_string(modified);
}

#if defined(_WIN32)

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    const HANDLE file =
        CreateFileW(records::PathFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info) != 0) {
        identity.exists = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        identity.modified =
            static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                 info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(file);
    return identity;
}

SaveResult SaveTrackFile(const std::string& path, const std::string& bytes, const FileIdentity& loaded,
                         bool overwrite) {
    if (path.find('\0') != std::string::npos) {
        return Refused(SaveOutcome::kNotAFile,
                       "the track's name holds a NUL character, which no file name can: not saved");
    }
    const std::string name = FileName(path);
    const std::wstring wide = records::PathFromUtf8(path).wstring();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return Refused(SaveOutcome::kNotAFile,
                           name + " is a link: not saved (Save writes only the track's own file)");
        }
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            return Refused(SaveOutcome::kNotAFile, name + " is not a regular file: not saved");
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return Refused(SaveOutcome::kReadOnly, name + " is read-only: not saved");
        }
    }
    if (!overwrite && IdentityOf(path) != loaded) {
        return Refused(SaveOutcome::kStale, name + " changed on disk after it was loaded: not saved");
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(path, attempt);
        const std::wstring wideTemporary = records::PathFromUtf8(temporary).wstring();
        const HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return Refused(SaveOutcome::kFailed,
                           name + ": not saved: cannot write beside it: " + SystemReason(GetLastError()));
        }
        size_t at = 0;
        bool wrote = true;
        while (wrote && at < bytes.size()) {
            DWORD done = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1 << 20));
            wrote = WriteFile(file, bytes.data() + at, chunk, &done, nullptr) != 0;
            at += done;
        }
        wrote = wrote && FlushFileBuffers(file) != 0;
        const DWORD writeError = GetLastError();
        CloseHandle(file);
        if (!wrote || MoveFileExW(wideTemporary.c_str(), wide.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            const DWORD code = wrote ? GetLastError() : writeError;
            DeleteFileW(wideTemporary.c_str());
            return Refused(SaveOutcome::kFailed, name + ": not saved: " + SystemReason(code));
        }
        SaveResult result;
        result.outcome = SaveOutcome::kSaved;
        result.written = IdentityOf(path);
        return result;
    }
    return Refused(SaveOutcome::kFailed, name + ": not saved: no free temporary name beside it");
}

#else

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        return identity;
    }
    identity.exists = true;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<uint64_t>(status.st_size);
    identity.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

SaveResult SaveTrackFile(const std::string& path, const std::string& bytes, const FileIdentity& loaded,
                         bool overwrite) {
    if (path.find('\0') != std::string::npos) {
        return Refused(SaveOutcome::kNotAFile,
                       "the track's name holds a NUL character, which no file name can: not saved");
    }
    const std::string name = FileName(path);
    struct stat status;
    mode_t mode = 0644;
    if (::lstat(path.c_str(), &status) == 0) {
        // Nothing is opened at the path: a FIFO there would hold the save, and with it every request.
        if (S_ISLNK(status.st_mode)) {
            return Refused(SaveOutcome::kNotAFile,
                           name + " is a link: not saved (Save writes only the track's own file)");
        }
        if (!S_ISREG(status.st_mode)) {
            return Refused(SaveOutcome::kNotAFile, name + " is not a regular file: not saved");
        }
        // Read-only as its owner set it: no write bit for the owner. Root may write such a file,
        // but a user who made it so meant it to stay; and any other user as the system says.
        if ((status.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) {
            return Refused(SaveOutcome::kReadOnly, name + " is read-only: not saved");
        }
        mode = status.st_mode & 07777;
    }
    if (!overwrite && IdentityOf(path) != loaded) {
        return Refused(SaveOutcome::kStale, name + " changed on disk after it was loaded: not saved");
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(path, attempt);
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Refused(SaveOutcome::kFailed,
                           name + ": not saved: cannot write beside it: " + std::strerror(errno));
        }
        size_t at = 0;
        int problem = 0;
        while (problem == 0 && at < bytes.size()) {
            const ssize_t done = ::write(descriptor, bytes.data() + at, bytes.size() - at);
            if (done < 0 && errno != EINTR) {
                problem = errno;
            } else if (done > 0) {
                at += static_cast<size_t>(done);
            }
        }
        if (problem == 0 && (::fchmod(descriptor, mode) != 0 || ::fsync(descriptor) != 0)) {
            problem = errno;
        }
        struct stat written;
        if (problem == 0 && ::fstat(descriptor, &written) != 0) {
            problem = errno;
        }
        if (::close(descriptor) != 0 && problem == 0) {
            problem = errno;
        }
        // rename replaces the name itself: whatever was put there, nothing is written through it.
        if (problem == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
            problem = errno;
        }
        if (problem != 0) {
            ::unlink(temporary.c_str());
            return Refused(SaveOutcome::kFailed, name + ": not saved: " + std::strerror(problem));
        }
        SaveResult result;
        result.outcome = SaveOutcome::kSaved;
        result.written = IdentityOf(path);
        return result;
    }
    return Refused(SaveOutcome::kFailed, name + ": not saved: no free temporary name beside it");
}

#endif

}  // namespace live
