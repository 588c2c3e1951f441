// The host's file service. The arguments carry the values of the Windows file functions.
#pragma once

#include <cstdint>

using FileHandle = void*;

// The handle of a file that could not be opened.
inline FileHandle InvalidFileHandle() { return reinterpret_cast<FileHandle>(~uintptr_t{0}); }

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileEnd = 2;
// What Seek gives when it fails.
constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;

class FileService {
public:
    // Opens an existing file; a path with '\' or '/' separators, relative to the resource root.
    virtual FileHandle Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) = 0;
    virtual bool Close(FileHandle handle) = 0;
    // Moves the file position; returns the new position, or kInvalidSetFilePointer.
    virtual uint32_t Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) = 0;
    // Reads up to `count` bytes and writes the number delivered to `bytesRead`. As with
    // Windows' ReadFile, a null `bytesRead` is for overlapped reads only.
    virtual bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) = 0;

protected:
    FileService() = default;
    ~FileService() = default;
};
