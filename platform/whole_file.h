// The one reader of whole files: a regular file, opened once without waiting on it (a FIFO would
// block the reader for ever and a device may never end), checked as what was opened, and read
// with a byte asked for past its size, to see one that grows meanwhile. Callers word the failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace platform {

// Why a whole read stopped: at the open (`code` the errno, also when the path cannot be looked
// at), at what is not a regular file (`kind` says what it is), at a size above the bound, at a read
// (`code`), or at a file that grew while it was read.
struct ReadFailure {
    enum class Stage { kNone, kOpen, kNotAFile, kTooLarge, kRead, kGrew };
    Stage stage = Stage::kNone;
    int code = 0;
    FileKind kind = FileKind::kOther;
    uint64_t size = 0;
};

// A file opened for reading, for a caller that checks what was opened before it reads.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the errno in `code` when it cannot be opened or looked at.
    bool Open(const std::string& path, int* code);
    // What was opened: its kind, size and identity (device and inode on every platform).
    const FileStatus& status() const { return status_; }
    // Where the open file is, every link followed, in the form FinalPathOfFolder gives; false
    // with the system's reason.
    bool FinalPath(std::filesystem::path* where, std::string* reason) const;
    // The file's bytes, at most `size` of them: fewer when it shrank, and a failure (kGrew) when
    // there is more.
    bool ReadAll(uint64_t size, std::string* bytes, ReadFailure* failure);

private:
    int descriptor_ = -1;
    FileStatus status_;
};

// The file at `path` when it is a regular file (symbolic links followed, the one opened is the one
// checked) of at most `largest` bytes, a larger file refused from its size without reading it.
bool ReadWholeFile(const std::string& path, uint64_t largest, std::string* bytes, ReadFailure* failure);

// A folder as InputFile::FinalPath gives the files in it (on Windows: case, short names and links
// resolved); the folder as given where paths need no such form.
std::filesystem::path FinalPathOfFolder(const std::filesystem::path& folder);

}  // namespace platform
