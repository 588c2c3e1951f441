/*
 * Replaces a track file in one step: the bytes go to a fresh file in the same folder, and only
 * when they are written, given their mode and synced is that file renamed over the track. The
 * checks that can turn a save down come before anything is created, the last of them comparing the
 * file on disk with the identity taken at load. A successful save hands back a new identity, which
 * the next save needs as `loaded`.
 */
#include "serve/track_save.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace live {

namespace fs = std::filesystem;

namespace {

std::string FileName(const std::string& path) {
    return platform::Utf8FromPath(platform::PathFromUtf8(path).filename());
}

SaveResult Refused(SaveOutcome outcome, const std::string& message) {
    SaveResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

// The name stays in the track's own folder, because a rename cannot move a file across file
// systems. With attempt 0 and a random 7, "tracks/shot.cam" gives "tracks/.shot.cam.saving-7-0".
std::string TemporaryName(const std::string& path, int attempt) {
    std::random_device device;
    const fs::path file = platform::PathFromUtf8(path);
    return platform::Utf8FromPath(file.parent_path() /
                                  platform::PathFromUtf8("." + platform::Utf8FromPath(file.filename()) +
                                                         ".saving-" + std::to_string(device()) + "-" +
                                                         std::to_string(attempt)));
}

// Only kNameTaken is worth another try. kNotCreated leaves nothing behind, while kFailed leaves a
// file that the caller must remove.
enum class Written { kDone, kNameTaken, kNotCreated, kFailed };

// Writes `bytes` to a new file at `temporary` with `permissions`, synced; `problem` the errno when
// it was not.
Written WriteNewFile(const std::string& temporary, const std::string& bytes, uint32_t permissions,
                     int* problem) {
    // Only the owner can open the file while it is incomplete; the final mode is set after the
    // last byte.
    const int descriptor = platform::CreateExclusive(temporary, 0600);
    if (descriptor < 0) {
        *problem = errno;
        return *problem == EEXIST ? Written::kNameTaken : Written::kNotCreated;
    }
    size_t at = 0;
    *problem = 0;
    // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers 6 from
    // offset 4. EINTR changes nothing, so the same rest is offered again.
    while (*problem == 0 && at < bytes.size()) {
        const int64_t done = platform::WriteSome(descriptor, bytes.data() + at, bytes.size() - at);
        if (done < 0 && errno != EINTR) {
            *problem = errno;
        } else if (done > 0) {
            at += static_cast<size_t>(done);
        }
    }
    // The mode is set before the sync, so the sync follows the last change. Both are skipped after
    // a failed write, which keeps its errno.
    if (*problem == 0 &&
        (platform::SetPermissions(descriptor, permissions) != 0 || platform::SyncFile(descriptor) != 0)) {
        *problem = errno;
    }
    // The descriptor is closed on failure too, but a close error counts only when nothing failed
    // earlier.
    if (platform::CloseFile(descriptor) != 0 && *problem == 0) {
        *problem = errno;
    }
    return *problem == 0 ? Written::kDone : Written::kFailed;
}

}  // namespace

std::string FileIdentity::Text() const {
    if (!exists) {
        return "none";
    }
    return std::to_string(device) + "-" + std::to_string(inode) + "-" + std::to_string(size) + "-" +
           std::to_string(modified);
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    platform::FileStatus status;
    // When no status can be read, the identity keeps its defaults and equals that of a missing
    // file.
    if (platform::LinkStatusOf(path, &status)) {
        identity.exists = true;
        identity.device = status.device;
        identity.inode = status.inode;
        identity.size = status.size;
        identity.modified = status.modified;
    }
    return identity;
}

SaveResult SaveTrackFile(const std::string& path, const std::string& bytes, const FileIdentity& loaded,
                         bool overwrite) {
    // System calls end a name at the first NUL, so "a\0b.cam" would reach the file "a".
    if (path.find('\0') != std::string::npos) {
        return Refused(SaveOutcome::kNotAFile,
                       "the track's name holds a NUL character, which no file name can: not saved");
    }
    const std::string name = FileName(path);
    platform::FileStatus status;
    uint32_t permissions = 0644;
    if (platform::LinkStatusOf(path, &status)) {
        // Nothing is opened at the path: a FIFO there would hold the save, and with it every request.
        if (status.kind == platform::FileKind::kLink) {
            return Refused(SaveOutcome::kNotAFile,
                           name + " is a link: not saved (Save writes only the track's own file)");
        }
        if (status.kind != platform::FileKind::kRegular) {
            return Refused(SaveOutcome::kNotAFile, name + " is not a regular file: not saved");
        }
        // Read-only as its owner set it: no write bit for the owner. Root may write such a file,
        // but a user who made it so meant it to stay; and any other user as the system says.
        if (status.readOnly) {
            return Refused(SaveOutcome::kReadOnly, name + " is read-only: not saved");
        }
        permissions = status.permissions;
    }
    // A path missing both at load and now matches, so a new track needs no `overwrite`; a file
    // deleted since then counts as changed. `overwrite` lifts this check only.
    if (!overwrite && IdentityOf(path) != loaded) {
        return Refused(SaveOutcome::kStale, name + " changed on disk after it was loaded: not saved");
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(path, attempt);
        int problem = 0;
        const Written written = WriteNewFile(temporary, bytes, permissions, &problem);
        if (written == Written::kNameTaken) {
            continue;
        }
        if (written == Written::kNotCreated) {
            return Refused(SaveOutcome::kFailed,
                           name + ": not saved: cannot write beside it: " + std::strerror(problem));
        }
        // The rename replaces the name itself: whatever was put there, nothing is written through it.
        std::string reason = written == Written::kFailed ? std::strerror(problem) : "";
        // A failed write never reaches the rename, so the track keeps its old content.
        if (written == Written::kFailed || !platform::RenameOver(temporary, path, &reason)) {
            platform::RemoveFile(temporary);
            return Refused(SaveOutcome::kFailed, name + ": not saved: " + reason);
        }
        SaveResult result;
        result.outcome = SaveOutcome::kSaved;
        // Read again after the rename, since the path now names a different file from the one
        // loaded.
        result.written = IdentityOf(path);
        return result;
    }
    return Refused(SaveOutcome::kFailed, name + ": not saved: no free temporary name beside it");
}

}  // namespace live
