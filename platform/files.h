// Files by UTF-8 name, on every platform alike: what a name is, descriptors opened without
// waiting, written, synced and closed, an atomic replace, a private folder. Failures leave the
// system's code in errno (the C runtime's on Windows), so callers word them with strerror.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

// A pipe is what Windows has for a FIFO; a link is seen only where links are not followed.
enum class FileKind {
    kRegular,
    kFolder,
    kCharacterDevice,
    kBlockDevice,
    kFifo,
    kPipe,
    kSocket,
    kLink,
    kOther
};

struct FileStatus {
    FileKind kind = FileKind::kOther;
    uint64_t size = 0;
    // Two names of one file have the same device and inode (volume and file index on Windows).
    uint64_t device = 0;
    uint64_t inode = 0;
    // In the system's finest ticks, for telling versions apart: filled by StampOf and LinkStatusOf.
    int64_t modified = 0;
    // The permission bits, where the system keeps them (07777 of a POSIX mode; 0 on Windows).
    uint32_t permissions = 0;
    // The owner took the write bit away, or this user may not write it: filled by LinkStatusOf.
    bool readOnly = false;
};

// The file a name leads to, links followed: false with errno when it cannot be looked at.
bool StatusOf(const std::string& path, FileStatus* status);
bool StatusOfOpen(int descriptor, FileStatus* status);
// Size and modification time to the system's finest (Windows keeps 100 ns, where its C runtime
// gives whole seconds), links followed; false when nothing can be looked at there.
bool StampOf(const std::string& path, FileStatus* status);
// The name itself, a link not followed; false when nothing is there.
bool LinkStatusOf(const std::string& path, FileStatus* status);
bool PathExists(const std::string& path);

// Opens for reading without waiting: a FIFO without a writer would hold the open itself. Reads
// wait again once WaitOnReads is called. -1 with errno.
int OpenToRead(const std::string& path);
void WaitOnReads(int descriptor);
// A new file, never one that exists nor through a link; `permissions` as the umask leaves them.
int CreateExclusive(const std::string& path, uint32_t permissions);
// An existing file written where it is, not truncated: for a device or a FIFO. Never the
// controlling terminal.
int OpenToWriteInPlace(const std::string& path);
// Standard output, taking bytes as they are (no CR added before an LF on Windows).
int StandardOutputForBytes();

// As read(2) and write(2); at most 1 GiB a call on every platform.
int64_t ReadSome(int descriptor, char* into, size_t size);
int64_t WriteSome(int descriptor, const char* data, size_t size);
// The permission bits of an open file (nothing where the system keeps none): 0 or -1 with errno.
int SetPermissions(int descriptor, uint32_t permissions);
int SyncFile(int descriptor);
int CloseFile(int descriptor);
int RemoveFile(const std::string& path);

// Renames `from` over `to` in one step, durably: a reader sees the old file or the new. False with
// the system's reason.
bool RenameOver(const std::string& from, const std::string& to, std::string* reason);
// A copy of `file`'s bytes and permissions at `backup`, which must not exist; false with the
// system's reason, and no partial copy left.
bool CopyFileAside(const std::string& file, const std::string& backup, std::string* reason);
// A folder only its owner may enter, from the moment it exists. False when it could not be made.
bool CreatePrivateFolder(const std::filesystem::path& folder);
// A file opened for reading bytes as a C stream; null when it cannot be.
std::FILE* OpenStream(const std::filesystem::path& file);

// What separates the folders of a path here: "/", and on Windows "\" as well.
extern const char kPathSeparators[];
bool IsPathSeparator(char c);
// The folder part of a path ("." for a bare name, the root for a file in it).
std::string FolderOfPath(const std::string& path);

int ProcessId();

}  // namespace platform
