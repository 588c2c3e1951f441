// Pictures of a camera path: a top view (x, z) and a side view (x, y) of the eye, with the
// look direction at regular samples, as a standalone SVG document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/geometry.h"

namespace pathplot {

struct PathSample {
    records::Point eye;
    // Where the camera looks, or nothing to draw.
    std::optional<records::Point> target;
};

struct PathPicture {
    std::string title;
    std::string subtitle;
    std::string units = "world units";
    std::vector<PathSample> samples;
    // The followed model, drawn as a marker.
    std::optional<records::Point> model;
    // A look line every this many samples; 0 picks a spacing that reads well.
    size_t lookEvery = 0;
};

std::string RenderSvg(const PathPicture& picture);

}  // namespace pathplot
