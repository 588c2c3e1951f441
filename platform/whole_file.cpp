/*
 * Reads a regular file whole and finds the real place of open files and folders. ReadWholeFile
 * looks at the path, opens it through InputFile, judges kind and size from the open descriptor,
 * and passes that size to ReadAll. FinalPath and ReadAll work on the descriptor that Open stored,
 * so Open must succeed first. On Windows, files and folders share one path lookup, so that their
 * results can be compared.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/system_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The real path of an open file or folder, in the form both take from the same call.
bool FinalPathOfHandle(HANDLE handle, fs::path* where) {
    std::wstring text(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Zero is a failure. For a buffer that is too small the call returns the size it needs, so a
    // length not below the buffer's means no path was written.
    if (length == 0 || length >= text.size()) {
        return false;
    }
    text.resize(length);
    // The longer prefix is tested first because the shorter one matches it too:
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\dir becomes C:\dir.
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        text = L"\\\\" + text.substr(8);
    } else if (text.rfind(L"\\\\?\\", 0) == 0) {
        text = text.substr(4);
    }
    *where = fs::path(text);
    return true;
}

// The handle still belongs to the descriptor: closing the descriptor closes it, so it must not go
// to CloseHandle.
HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }
#endif

}  // namespace

InputFile::~InputFile() {
    if (descriptor_ >= 0) {
        CloseFile(descriptor_);
    }
}

bool InputFile::Open(const std::string& path, int* code) {
    descriptor_ = OpenToRead(path);
    // When only the status fails, the descriptor stays stored and the destructor closes it.
    if (descriptor_ < 0 || !StatusOfOpen(descriptor_, &status_)) {
        *code = errno;
        return false;
    }
#ifdef _WIN32
    // The C runtime gives Windows files no inode: the volume and the file index tell them apart.
    const HANDLE handle = HandleOf(descriptor_);
    BY_HANDLE_FILE_INFORMATION info{};
    if (status_.kind == FileKind::kRegular) {
        // A handle that is not on a disk, or whose identity cannot be had, stops counting as
        // regular, so ReadWholeFile refuses it as kNotAFile.
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
            status_.kind = FileKind::kOther;
        } else {
            status_.device = info.dwVolumeSerialNumber;
            status_.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
    }
#endif
    WaitOnReads(descriptor_);
    return true;
}

bool InputFile::FinalPath(fs::path* where, std::string* reason) const {
#ifdef _WIN32
    if (!FinalPathOfHandle(HandleOf(descriptor_), where)) {
        *reason = WindowsErrorText(GetLastError());
        return false;
    }
    return true;
#else
    char link[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink(self.c_str(), link, PATH_MAX);
    if (length <= 0) {
        *reason = std::strerror(errno);
        return false;
    }
    *where = fs::path(std::string(link, static_cast<size_t>(length)));
    return true;
#endif
}

bool InputFile::ReadAll(uint64_t size, std::string* bytes, ReadFailure* failure) {
    using Stage = ReadFailure::Stage;
    // After a failure `bytes` keeps this full size, with zeros where nothing was read, so its
    // content counts only when the result is true.
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t filled = 0;
    char probe = 0;
    while (true) {
        // Once the buffer is full, one more byte is asked for: 0 means the end, 1 means the file
        // grew. With a size of 0 the first read is already this probe.
        const bool probing = filled == bytes->size();
        char* into = probing ? &probe : &(*bytes)[filled];
        const int64_t got = ReadSome(descriptor_, into, probing ? 1 : bytes->size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *failure = {Stage::kRead, errno, FileKind::kOther, 0};
            return false;
        }
        if (got == 0) {
            break;
        }
        if (probing) {
            *failure = {Stage::kGrew, 0, FileKind::kOther, 0};
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    // A file that shrank from 10 bytes to 7 ends with `filled` at 7, and the three spare zeros are
    // cut off here.
    bytes->resize(filled);
    return true;
}

bool ReadWholeFile(const std::string& path, uint64_t largest, std::string* bytes, ReadFailure* failure) {
    using Stage = ReadFailure::Stage;
    *failure = ReadFailure{};
    FileStatus named;
    // Looking at the name first reports a folder or device by its kind without opening it.
    if (!StatusOf(path, &named)) {
        *failure = {Stage::kOpen, errno, FileKind::kOther, 0};
        return false;
    }
    if (named.kind != FileKind::kRegular) {
        *failure = {Stage::kNotAFile, 0, named.kind, 0};
        return false;
    }
    InputFile file;
    int code = 0;
    if (!file.Open(path, &code)) {
        *failure = {Stage::kOpen, code, FileKind::kOther, 0};
        return false;
    }
    // The path may have been swapped for something else since it was looked at: what counts is
    // what was opened.
    if (file.status().kind != FileKind::kRegular) {
        *failure = {Stage::kNotAFile, 0, file.status().kind, 0};
        return false;
    }
    // A file of exactly `largest` bytes passes. ReadAll stores no more than the size checked here,
    // so the bound holds even if the file grows afterwards.
    if (file.status().size > largest) {
        *failure = {Stage::kTooLarge, 0, FileKind::kOther, file.status().size};
        return false;
    }
    return file.ReadAll(file.status().size, bytes, failure);
}

fs::path FinalPathOfFolder(const fs::path& folder) {
#ifdef _WIN32
    // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything lets others
    // go on using, renaming or deleting it meanwhile.
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder that cannot be opened or resolved comes back as given; the caller gets no sign
        // of the failure.
        return folder;
    }
    fs::path where = folder;
    if (!FinalPathOfHandle(handle, &where)) {
        where = folder;
    }
    CloseHandle(handle);
    return where;
#else
    return folder;
#endif
}

}  // namespace platform
