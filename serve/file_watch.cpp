/*
 * Reports files whose stamp changed and then held for one more poll. Watch sets the list, Poll
 * compares each file with two remembered stamps, and Settle accepts a file's present state without
 * reporting it.
 */
#include "serve/file_watch.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace live {

FileStamp StampOf(const std::string& path) {
    // To the system's finest time: a track saved again at the same size within a second must
    // still look changed.
    platform::FileStatus status;
    FileStamp stamp;
    // Anything but a regular file keeps the default stamp, so a removed file compares as a change
    // too.
    if (platform::StampOf(path, &status) && status.kind == platform::FileKind::kRegular) {
        stamp.exists = true;
        stamp.size = status.size;
        stamp.modified = status.modified;
    }
    return stamp;
}

void FileWatch::Watch(const std::vector<std::string>& paths) {
    std::vector<Watched> next;
    for (const std::string& path : paths) {
        bool known = false;
        // The search runs over the old list, which is replaced only at the end; files no longer
        // named are dropped with their stamps.
        for (const Watched& file : files_) {
            if (file.path == path) {
                next.push_back(file);
                known = true;
                break;
            }
        }
        if (!known) {
            const FileStamp now = StampOf(path);
            next.push_back({path, now, now});
        }
    }
    files_ = std::move(next);
}

std::vector<std::string> FileWatch::Poll() {
    std::vector<std::string> changed;
    for (Watched& file : files_) {
        const FileStamp now = StampOf(file.path);
        // With A settled, a first poll that sees B only makes it pending; a second B is reported
        // and settled. If A is back by then, nothing is reported.
        if (now != file.settled && now == file.pending) {
            file.settled = now;
            changed.push_back(file.path);
        }
        file.pending = now;
    }
    return changed;
}

void FileWatch::Settle(const std::string& path) {
    for (Watched& file : files_) {
        if (file.path == path) {
            // Both stamps are set, so the next poll sees no difference unless the file changes
            // again.
            file.settled = file.pending = StampOf(path);
        }
    }
}

std::vector<std::string> FileWatch::paths() const {
    std::vector<std::string> paths;
    for (const Watched& file : files_) {
        paths.push_back(file.path);
    }
    return paths;
}

}  // namespace live
