#include <cstring>

#include "common_h/host_pointers.h"
#include "host/engine_core.h"
#include "host/file_service.h"
#include "shotrig/shotrig.h"

namespace {

constexpr size_t kTrackPathCapacity = 256;
constexpr size_t kLongestTrackName =
    kTrackPathCapacity - 1 - (sizeof(kTrackFolder) - 1) - (sizeof(kTrackExtension) - 1);
static_assert(kLongestTrackName == 232, "the longest track name fills the path buffer");

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// NaN or an infinity in any float of the keys. Told from the bits: a comparison or a load onto
// the x87 stack could itself trap where the host has unmasked the FPU's exceptions.
bool HoldsNonFinite(const CameraKey* keys, int32_t keyCount) {
    constexpr uint32_t kExponentBits = 0x7F800000u;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(keys);
    const size_t floatCount = static_cast<size_t>(keyCount) * (kCameraKeySize / sizeof(float));
    for (size_t index = 0; index < floatCount; ++index) {
        uint32_t bits = 0;
        std::memcpy(&bits, bytes + index * sizeof(float), sizeof(bits));
        if ((bits & kExponentBits) == kExponentBits) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsTrackNameAccepted(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    if (length > kLongestTrackName) {
        return false;
    }
    // A leading separator is a rooted path; a letter and a colon name a drive.
    if (IsSeparator(name[0]) || (IsAsciiLetter(name[0]) && name[1] == ':')) {
        return false;
    }
    const char* component = name;
    for (const char* cursor = name;; ++cursor) {
        if (*cursor == '\0' || IsSeparator(*cursor)) {
            if (cursor - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*cursor == '\0') {
                return true;
            }
            component = cursor + 1;
        }
    }
}

void Shotrig::LoadTrack(const char* name) {
    // The old track is gone from here on, whatever happens to the new one.
    if (keys != nullptr) {
        CameraKey* released = keys;
        keys = nullptr;
        CorePointer->Free(released);
    }
    if (!IsTrackNameAccepted(name)) {
        keyCount = 0;
        return;
    }
    char path[kTrackPathCapacity];
    const size_t nameLength = std::strlen(name);
    std::memcpy(path, kTrackFolder, sizeof(kTrackFolder) - 1);
    std::memcpy(path + sizeof(kTrackFolder) - 1, name, nameLength);
    std::memcpy(path + sizeof(kTrackFolder) - 1 + nameLength, kTrackExtension, sizeof(kTrackExtension));

    FileService* files = CorePointer->fileService;
    const FileHandle file = files->Open(path, kGenericRead, kFileShareRead, kOpenExisting);
    const int32_t size = static_cast<int32_t>(files->Seek(file, 0, nullptr, kFileEnd));
    files->Seek(file, 0, nullptr, kFileBegin);
    keyCount = size < 0 ? 0 : size / static_cast<int32_t>(kCameraKeySize);

    const uint32_t byteCount = static_cast<uint32_t>(keyCount) * kCameraKeySize;
    keys = static_cast<CameraKey*>(CorePointer->Allocate(byteCount, __FILE__, __LINE__));
    if (keys != nullptr) {
        // Whatever Read does not deliver reads back as zeros, never as stale memory.
        std::memset(static_cast<void*>(keys), 0, byteCount);
        // Windows' ReadFile takes a null count only for overlapped reads; the count is not used.
        uint32_t bytesRead = 0;
        files->Read(file, keys, byteCount, &bytesRead);
    }
    files->Close(file);
    // Such a key would place the camera at NaN or trap in the first frame; the track loads as
    // one of no whole key, and the rig sets no camera.
    if (keys != nullptr && HoldsNonFinite(keys, keyCount)) {
        CameraKey* released = keys;
        keys = nullptr;
        keyCount = 0;
        CorePointer->Free(released);
    }
}
