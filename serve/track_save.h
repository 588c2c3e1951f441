// How the live preview saves a track: only over the regular file at the track's path, by rename,
// never through a link nor into a FIFO or a device, never over a file its user made read-only, and
// never over a file that changed since it was loaded, unless the user says to.
#pragma once

#include <cstdint>
#include <string>

namespace live {

// What tells one version of a file from another: a file replaced, rewritten or touched differs.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    bool operator==(const FileIdentity& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified == other.modified;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
    // One word for it, as a page gives it back.
    std::string Text() const;
};

// The file at `path` itself (a link is not followed).
FileIdentity IdentityOf(const std::string& path);

enum class SaveOutcome {
    kSaved,
    // Changed on disk since `loaded`.
    kStale,
    // A link, a FIFO, a device, a folder: nothing is written.
    kNotAFile,
    // Its mode (or, on Windows, its attribute) says it is not to be written.
    kReadOnly,
    kFailed,
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::kFailed;
    // What the page shows: "shot.cam is read-only: not saved".
    std::string message;
    // The file as written, when saved.
    FileIdentity written;
};

// Replaces the file at `path` with `bytes` (written beside it, synced, renamed over it, its mode
// kept), when it is still `loaded` or `overwrite` is set.
SaveResult SaveTrackFile(const std::string& path, const std::string& bytes, const FileIdentity& loaded,
                         bool overwrite);

}  // namespace live
