// A track's keys as the rig places them with an identity world matrix and no eye height: as a
// path picture, and one key as the frame that shows it.
#pragma once

#include <cstddef>
#include <string>

#include "records/frame_record.h"
#include "tools/formats/track_file.h"
#include "tools/pictures/path_svg.h"

namespace tools {

// Key `index` as a played frame: its number, its time at 15 keys a second, the host's camera.
records::FrameRecord KeyAsFrame(const TrackData& track, size_t index);

pathplot::PathPicture TrackPicture(const std::string& name, const TrackData& track);

}  // namespace tools
