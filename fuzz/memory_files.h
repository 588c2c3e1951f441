// A file service that serves one file from memory, so a fuzzer can hand the module any bytes
// as a track without touching the disk. Every other path opens nothing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "host/file_service.h"

// Open compares the whole path text, so another spelling of the same file is refused. All opens
// share one handle value and one position, which Seek and Read move. `openHandles` rises on Open
// and falls on Close, so a caller can check at the end that they balanced.
class MemoryFiles : public FileService {
public:
    std::string path;
    std::string content;
    int openHandles = 0;

    FileHandle Open(const char* requested, uint32_t, uint32_t, uint32_t) override {
        if (path != requested) {
            return InvalidFileHandle();
        }
        ++openHandles;
        // Rewinds any handle still open too.
        position_ = 0;
        return reinterpret_cast<FileHandle>(uintptr_t{1});
    }
    bool Close(FileHandle handle) override {
        if (!Valid(handle)) {
            return false;
        }
        --openHandles;
        return true;
    }
    uint32_t Seek(FileHandle handle, int32_t distance, int32_t*, uint32_t method) override {
        if (!Valid(handle)) {
            return kInvalidSetFilePointer;
        }
        // Any method but kFileEnd counts from the start. With 72 bytes, kFileEnd and -24 give 48;
        // results below zero become 0.
        const int64_t base = method == kFileEnd ? static_cast<int64_t>(content.size()) : 0;
        position_ = static_cast<size_t>(std::max<int64_t>(0, base + distance));
        return static_cast<uint32_t>(position_);
    }
    bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override {
        if (!Valid(handle)) {
            return false;
        }
        // Short near the end: 100 bytes asked at 48 of 72 deliver 24.
        const size_t delivered =
            position_ < content.size() ? std::min<size_t>(count, content.size() - position_) : 0;
        std::memcpy(buffer, content.data() + position_, delivered);
        position_ += delivered;
        if (bytesRead != nullptr) {
            *bytesRead = static_cast<uint32_t>(delivered);
        }
        return true;
    }

private:
    static bool Valid(FileHandle handle) { return handle == reinterpret_cast<FileHandle>(uintptr_t{1}); }
    size_t position_ = 0;
};
