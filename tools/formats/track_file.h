// Camera track files as the rig reads them: headerless CameraKey records, little-endian, 15 keys a
// second. Everything else in the tools (CSV, reports, generators) works on these keys.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rules/camera_key.h"
#include "rules/track_limits.h"

namespace tools {

constexpr size_t kKeyFields = 6;
// The fields in file order: x, y, z, angle x, angle y, angle z.
std::array<float, kKeyFields> KeyFields(const CameraKey& key);
CameraKey KeyOfFields(const std::array<float, kKeyFields>& fields);

// A float's bits and back, for the file's byte order and for NaNs written with their payload.
inline uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
inline float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct TrackData {
    std::vector<CameraKey> keys;
    // Bytes after the last whole key, which playback ignores.
    size_t trailingBytes = 0;
};

// The size of a track file; fails, naming the path, on a folder, a missing or unreadable file.
bool TrackFileSize(const std::string& path, uint64_t* size, std::string* error);
// Refuses files too large to play (see kLargestPlayableTrackBytes) rather than holding them.
bool ReadTrackFile(const std::string& path, TrackData* track, std::string* error);
// Reads a whole text file, with the same checks.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);

std::string EncodeTrack(const std::vector<CameraKey>& keys);
void AppendKey(const CameraKey& key, std::string* bytes);
TrackData DecodeTrack(const std::string& bytes);

}  // namespace tools
