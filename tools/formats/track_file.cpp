/*
 * Reads track and text files and converts keys to and from their binary form, which is keys back
 * to back with no header or count. ReadTrackFile checks the file and its size, loads it whole and
 * then decodes it, stopping at the first step that fails. KeyFields and KeyOfFields set the field
 * order for this form and for the CSV one, so they must stay exact inverses.
 */
#include "tools/formats/track_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "tools/io/input_file.h"

namespace tools {

namespace {

// Track files are little-endian whatever the machine.
void PutLittle(std::string* out, uint32_t bits) {
    // Lowest byte first: 0x3F800000, the float 1, is stored as 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<char>((bits >> shift) & 0xFFu));
    }
}

uint32_t GetLittle(const unsigned char* bytes) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The one whole-file reader, in this file's own words.
bool ReadWhole(const std::string& path, std::string* bytes, std::string* error) {
    platform::ReadFailure failure;
    // No limit is set here, so a caller that wants one must check the size first.
    if (platform::ReadWholeFile(path, std::numeric_limits<size_t>::max(), bytes, &failure)) {
        return true;
    }
    *error = failure.stage == platform::ReadFailure::Stage::kOpen
                 ? "cannot open " + path + ": " + std::strerror(failure.code)
                 : "cannot read " + path;
    return false;
}

}  // namespace

std::array<float, kKeyFields> KeyFields(const CameraKey& key) {
    return {key.x, key.y, key.z, key.ax, key.ay, key.az};
}

CameraKey KeyOfFields(const std::array<float, kKeyFields>& fields) {
    return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

bool TrackFileSize(const std::string& path, uint64_t* size, std::string* error) {
    namespace fs = std::filesystem;
    // std::filesystem measures files of 2 GiB and more on the 32-bit legs too.
    std::error_code failure;
    const fs::path file = platform::PathFromUtf8(path);
    const fs::file_status status = fs::status(file, failure);
    if (failure) {
        *error = "cannot open " + path + ": " + failure.message();
        return false;
    }
    if (fs::is_directory(status)) {
        *error = "cannot read " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    // A FIFO or a device would hold the reader for ever, or never end.
    if (!fs::is_regular_file(status)) {
        std::string reason;
        *error = "cannot read " + path + ": it is " + NotARegularFile(path, &reason) + ", not a file";
        return false;
    }
    const uintmax_t bytes = fs::file_size(file, failure);
    // Opened only to learn whether it can be: a file's size may be known even when reading it is
    // not permitted.
    std::ifstream in(file, std::ios::binary);
    if (failure || !in) {
        *error =
            "cannot open " + path + ": " + (failure ? failure.message() : std::string(std::strerror(errno)));
        return false;
    }
    *size = static_cast<uint64_t>(bytes);
    return true;
}

bool ReadTrackFile(const std::string& path, TrackData* track, std::string* error) {
    uint64_t size = 0;
    if (!TrackFileSize(path, &size, error)) {
        return false;
    }
    // Comes before the read, so an oversized file is turned down without being loaded.
    if (size > kLargestPlayableTrackBytes) {
        *error = path + ": " + std::to_string(size) + " bytes; " + kTrackSizeLimitReason;
        return false;
    }
    std::string bytes;
    if (!ReadWhole(path, &bytes, error)) {
        return false;
    }
    *track = DecodeTrack(bytes);
    return true;
}

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
    // The size goes unused; the call is made for its checks, which turn away directories and other
    // things that are not regular files.
    uint64_t size = 0;
    return TrackFileSize(path, &size, error) && ReadWhole(path, text, error);
}

// Adds to what `bytes` already holds, so keys can be written one after another.
void AppendKey(const CameraKey& key, std::string* bytes) {
    for (float value : KeyFields(key)) {
        PutLittle(bytes, BitsOf(value));
    }
}

std::string EncodeTrack(const std::vector<CameraKey>& keys) {
    std::string out;
    out.reserve(keys.size() * kCameraKeySize);
    for (const CameraKey& key : keys) {
        AppendKey(key, &out);
    }
    return out;
}

TrackData DecodeTrack(const std::string& bytes) {
    TrackData track;
    // A partial key at the end is not an error but is counted: with six floats, or 24 bytes, a
    // key, 50 bytes give two keys and two trailing bytes.
    const size_t count = bytes.size() / kCameraKeySize;
    track.trailingBytes = bytes.size() % kCameraKeySize;
    track.keys.resize(count);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t index = 0; index < count; ++index) {
        std::array<float, kKeyFields> fields;
        for (size_t field = 0; field < kKeyFields; ++field) {
            // Field 3 of key 2 starts at byte 24 * 2 + 4 * 3 = 60. This holds only while
            // kCameraKeySize equals the bytes AppendKey writes, four a field.
            fields[field] = FromBits(GetLittle(data + kCameraKeySize * index + 4 * field));
        }
        track.keys[index] = KeyOfFields(fields);
    }
    return track;
}

}  // namespace tools
