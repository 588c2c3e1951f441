// The development host's file service over a resource folder on disk. Paths use '\' or '/'
// and are taken relative to the folder; nothing outside it is ever opened. Names are UTF-8
// bytes, as the module passes them on, and open the same files on Linux and on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/file_service.h"

namespace devhost {

class DiskFileService : public FileService {
public:
    explicit DiskFileService(std::string root);
    DiskFileService(const DiskFileService&) = delete;
    DiskFileService& operator=(const DiskFileService&) = delete;
    ~DiskFileService();

    FileHandle Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) override;
    bool Close(FileHandle handle) override;
    uint32_t Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) override;
    bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override;

    const std::string& root() const { return root_; }
    // Each Read delivers at most this many bytes, as a short file would; 0 means no limit.
    void SetReadLimit(uint32_t bytes) { readLimit_ = bytes; }

    // Every path asked for, in order, and the ones refused for leaving the folder.
    const std::vector<std::string>& requestedPaths() const { return requested_; }
    const std::vector<std::string>& refusedPaths() const { return refused_; }
    size_t OpenCount() const { return files_.size(); }

    // The file on disk for a host path (UTF-8), or an empty text when the path leaves the folder.
    std::string Resolve(const std::string& hostPath) const;

private:
    std::string root_;
    std::map<uintptr_t, std::FILE*> files_;
    uintptr_t nextHandle_ = 1;
    uint32_t readLimit_ = 0;
    std::vector<std::string> requested_;
    std::vector<std::string> refused_;
};

}  // namespace devhost
