#include <cstring>

#include "common_h/host_pointers.h"
#include "host/engine_core.h"
#include "host/file_service.h"
#include "rules/track_limits.h"
#include "rules/track_name.h"
#include "shotrig/shotrig.h"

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
    WriteTrackPath(name, std::strlen(name), path);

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
    if (keys != nullptr &&
        HoldsNonFinite(keys, static_cast<size_t>(keyCount) * (kCameraKeySize / sizeof(float)))) {
        CameraKey* released = keys;
        keys = nullptr;
        keyCount = 0;
        CorePointer->Free(released);
    }
}
