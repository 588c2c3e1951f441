// What `camtrack info` says about a track: its numbers, and whatever would not play as meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/track_file.h"

namespace tools {

// One thing that would not play as meant, in the words `camtrack info` prints, and the keys it is
// about (first to last), when it is about some keys rather than the whole track.
struct TrackProblem {
    std::string text;
    bool atKeys = false;
    size_t firstKey = 0;
    size_t lastKey = 0;
};

struct TrackReport {
    std::vector<std::string> lines;
    std::vector<TrackProblem> problems;
    bool playsAsMeant() const { return problems.empty(); }
};

TrackReport InspectTrack(const TrackData& track);
// Empty when every value is finite; otherwise how many are not, the first key that holds one,
// and that the rig loads no key of such a track.
std::string NonFiniteProblem(const TrackData& track);
// For a file too large to read as a track: it plays as no keys.
TrackReport InspectUnplayableSize(uint64_t bytes);

}  // namespace tools
