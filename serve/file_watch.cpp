#include "serve/file_watch.h"

#include <filesystem>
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
#endif

namespace live {

FileStamp StampOf(const std::string& path) {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    // MinGW's std::filesystem takes file times from _wstat, in whole seconds: a track saved again
    // at the same size within a second would look unchanged. Windows keeps them to 100 ns.
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileStamp found;
    if (GetFileAttributesExW(records::PathFromUtf8(path).c_str(), GetFileExInfoStandard, &data) != 0 &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found.exists = true;
        found.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        found.modified =
            static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                 data.ftLastWriteTime.dwLowDateTime);
    }
    return found;
#else
    std::error_code error;
    const fs::path file = records::PathFromUtf8(path);
    FileStamp stamp;
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::is_regular_file(status)) {
        return stamp;
    }
    const uintmax_t size = fs::file_size(file, error);
    if (error) {
        return stamp;
    }
    const fs::file_time_type modified = fs::last_write_time(file, error);
    if (error) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = static_cast<uint64_t>(size);
    stamp.modified = static_cast<int64_t>(modified.time_since_epoch().count());
    return stamp;
#endif
}

void FileWatch::Watch(const std::vector<std::string>& paths) {
    std::vector<Watched> next;
    for (const std::string& path : paths) {
        bool known = false;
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
