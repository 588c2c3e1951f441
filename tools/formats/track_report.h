// What `camtrack info` says about a track: its numbers, and whatever would not play as meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/track_file.h"

namespace tools {

struct TrackReport {
    std::vector<std::string> lines;
    std::vector<std::string> problems;
    bool playsAsMeant() const { return problems.empty(); }
};

TrackReport InspectTrack(const TrackData& track);
// Empty when every value is finite; otherwise how many are not, the first key that holds one,
// and that the rig loads no key of such a track.
std::string NonFiniteProblem(const TrackData& track);
// For a file too large to read as a track: it plays as no keys.
TrackReport InspectUnplayableSize(uint64_t bytes);

}  // namespace tools
