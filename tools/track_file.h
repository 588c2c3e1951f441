// Camera track files for the tools: headerless 24-byte keys of six little-endian floats
// (x, y, z, angle x, angle y, angle z, radians), 15 keys a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct Key {
    float values[6];
};

struct TrackData {
    std::vector<Key> keys;
    // Bytes after the last whole key, which playback ignores.
    size_t trailingBytes = 0;
};

constexpr double kTrackKeysPerSecond = 15.0;

bool ReadTrackFile(const std::string& path, TrackData* track, std::string* error);
std::string EncodeTrack(const std::vector<Key>& keys);
TrackData DecodeTrack(const std::string& bytes);

// CSV with the header x,y,z,ax,ay,az; every float written so that it reads back bit for bit.
std::string TrackToCsv(const std::vector<Key>& keys);
// Errors name the line and the column.
bool TrackFromCsv(const std::string& text, std::vector<Key>* keys, std::string* error);
std::string FloatForCsv(float value);

struct TrackReport {
    std::vector<std::string> lines;
    std::vector<std::string> problems;
    bool playsAsMeant() const { return problems.empty(); }
};
TrackReport InspectTrack(const TrackData& track);

struct OrbitParameters {
    double radius = 5.0;
    double height = 1.0;
    uint32_t keys = 151;
    double turns = 1.0;
    double pitch = 0.0;
};
struct LineParameters {
    double from[3] = {-5, 1, 5};
    double to[3] = {5, 1, 5};
    uint32_t keys = 31;
    double yaw = 0.0;
    double pitch = 0.0;
};
// A circle round the model's origin, every key looking at the model's axis.
std::vector<Key> MakeOrbit(const OrbitParameters& parameters);
std::vector<Key> MakeLine(const LineParameters& parameters);

}  // namespace tools
