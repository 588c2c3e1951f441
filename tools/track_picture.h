// A track's keys as a path picture, placed as the rig places them with an identity world matrix
// and no eye height.
#pragma once

#include <string>

#include "tools/path_svg.h"
#include "tools/track_file.h"

namespace tools {

pathplot::PathPicture TrackPicture(const std::string& name, const TrackData& track);

}  // namespace tools
