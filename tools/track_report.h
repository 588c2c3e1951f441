// What `camtrack info` says about a track: its numbers, and whatever would not play as meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/track_file.h"

namespace tools {

struct TrackReport {
    std::vector<std::string> lines;
    std::vector<std::string> problems;
    bool playsAsMeant() const { return problems.empty(); }
};

TrackReport InspectTrack(const TrackData& track);
// For a file too large to read as a track: it plays as no keys.
TrackReport InspectUnplayableSize(uint64_t bytes);

}  // namespace tools
