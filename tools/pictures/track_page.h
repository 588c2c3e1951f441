// A track's keys as a preview page: one row a key, placed as the rig places them with an
// identity world matrix and no eye height.
#pragma once

#include <string>

#include "tools/formats/track_file.h"
#include "tools/pictures/preview_html.h"

namespace tools {

preview::Page TrackPage(const std::string& name, const TrackData& track);

}  // namespace tools
