/*
 * Serves the module's read requests from one resource folder. Open turns the requested path into a
 * disk path through Resolve, opens a stream for it and stores the stream under a new number, which
 * becomes the handle. Close, Seek and Read look the stream up by that number, so a closed or
 * unknown handle fails without touching a stream. The map owns the streams: Close ends one, and
 * the destructor ends those still open.
 */
#include "devhost/disk_files.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace devhost {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DiskFileService::DiskFileService(std::string root) : root_(std::move(root)) {}

DiskFileService::~DiskFileService() {
    for (auto& entry : files_) {
        std::fclose(entry.second);
    }
}

// Checks the text first and the disk second. Empty and "." components are dropped, so "a//./b"
// becomes "a/b"; any ".." is refused, even in "a/../b", which would stay inside.
std::string DiskFileService::Resolve(const std::string& hostPath) const {
    // Rooted paths and drives lead out of the folder; a colon further in is part of a name.
    const bool drive = hostPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(hostPath[0])) != 0 &&
                       hostPath[1] == ':';
    if (hostPath.empty() || IsSeparator(hostPath[0]) || drive) {
        return {};
    }
    fs::path relative;
    size_t start = 0;
    while (start <= hostPath.size()) {
        size_t end = start;
        while (end < hostPath.size() && !IsSeparator(hostPath[end])) {
            ++end;
        }
        const std::string component = hostPath.substr(start, end - start);
        if (component == "..") {
            return {};
        }
        if (!component.empty() && component != ".") {
            relative /= platform::PathFromUtf8(component);
        }
        start = end + 1;
    }
    if (relative.empty()) {
        return {};
    }
    // A link inside the folder must not lead out of it either.
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist, so a missing file still
    // resolves and Open fails on it later without listing it as refused.
    const fs::path base = fs::weakly_canonical(platform::PathFromUtf8(root_), error);
    if (error) {
        return {};
    }
    const fs::path full = fs::weakly_canonical(base / relative, error);
    if (error) {
        return {};
    }
    // Compared by component, not as a text prefix: with the root /data/res, the path /data/res2/x
    // gives ../res2/x and is refused.
    const fs::path inside = full.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") {
        return {};
    }
    return platform::Utf8FromPath(full);
}

FileHandle DiskFileService::Open(const char* path, uint32_t access, uint32_t, uint32_t creation) {
    const std::string hostPath = path != nullptr ? path : "";
    requested_.push_back(hostPath);
    if (access != kGenericRead || creation != kOpenExisting) {
        return InvalidFileHandle();
    }
    const std::string diskPath = Resolve(hostPath);
    if (diskPath.empty()) {
        // Null and empty paths resolve to nothing too, so they are listed here as well.
        refused_.push_back(hostPath);
        return InvalidFileHandle();
    }
    std::error_code error;
    const fs::path file = platform::PathFromUtf8(diskPath);
    if (!fs::is_regular_file(file, error)) {
        return InvalidFileHandle();
    }
    std::FILE* opened = platform::OpenStream(file);
    if (opened == nullptr) {
        return InvalidFileHandle();
    }
    // Numbers count upward and are not given out again after Close, so an old handle cannot reach
    // a newer file.
    const uintptr_t handle = nextHandle_++;
    files_[handle] = opened;
    return reinterpret_cast<FileHandle>(handle);
}

bool DiskFileService::Close(FileHandle handle) {
    auto found = files_.find(reinterpret_cast<uintptr_t>(handle));
    if (found == files_.end()) {
        return false;
    }
    std::fclose(found->second);
    files_.erase(found);
    return true;
}

uint32_t DiskFileService::Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) {
    auto found = files_.find(reinterpret_cast<uintptr_t>(handle));
    if (found == files_.end() || method > kFileEnd) {
        return kInvalidSetFilePointer;
    }
    int64_t offset = distance;
    if (distanceHigh != nullptr) {
        // Both halves form one signed 64-bit offset. The low half goes through unsigned so that
        // its sign does not overwrite the high half: high 1 with low -16 gives 0x1FFFFFFF0.
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                      static_cast<uint32_t>(distance));
    }
    const int origin = method == kFileBegin ? SEEK_SET : (method == kFileEnd ? SEEK_END : SEEK_CUR);
    if (std::fseek(found->second, static_cast<long>(offset), origin) != 0) {
        return kInvalidSetFilePointer;
    }
    const long position = std::ftell(found->second);
    if (position < 0) {
        return kInvalidSetFilePointer;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<int32_t>(static_cast<int64_t>(position) >> 32);
    }
    return static_cast<uint32_t>(position);
}

bool DiskFileService::Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    auto found = files_.find(reinterpret_cast<uintptr_t>(handle));
    if (found == files_.end()) {
        return false;
    }
    if (readLimit_ != 0 && count > readLimit_) {
        count = readLimit_;
    }
    const size_t delivered = count == 0 ? 0 : std::fread(buffer, 1, count, found->second);
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<uint32_t>(delivered);
    }
    // Reaching the end of the file is a success with fewer bytes or none; a stream error is what
    // makes the call fail.
    return !std::ferror(found->second);
}

}  // namespace devhost
