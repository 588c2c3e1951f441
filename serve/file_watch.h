// Watches a few files by polling their size and modification time, on every platform alike. A
// change counts once the file has kept still from one poll to the next, so a file an editor or an
// exporter is still writing is not taken; the caller then checks that it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace live {

struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t modified = 0;
    bool operator==(const FileStamp& other) const {
        return exists == other.exists && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

FileStamp StampOf(const std::string& path);

class FileWatch {
public:
    // Sets the files watched. A file already watched keeps what was seen of it; a new one is
    // taken as it is now, so it counts as changed only when it changes after this.
    void Watch(const std::vector<std::string>& paths);
    // The files that changed since the last change reported and are the same as at the previous
    // poll.
    std::vector<std::string> Poll();
    // Takes the file as it is now, as one this program wrote itself.
    void Settle(const std::string& path);
    std::vector<std::string> paths() const;

private:
    struct Watched {
        std::string path;
        FileStamp settled;
        FileStamp pending;
    };
    std::vector<Watched> files_;
};

}  // namespace live
