// A track's keys as a preview page: one row a key, placed as the rig places them with an
// identity world matrix and no eye height.
#pragma once

#include <string>

#include "tools/preview_html.h"
#include "tools/track_file.h"

namespace tools {

preview::Page TrackPage(const std::string& name, const TrackData& track);

}  // namespace tools
