// One frame as the development host played it: what the module placed and moved in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "records/geometry.h"

namespace records {

struct FrameRecord {
    uint64_t frame = 0;
    uint64_t timeMs = 0;
    // The last camera the module set in this frame, if it set one: eye, target, up.
    std::optional<std::array<Point, 3>> camera;
    // The attached models' world matrices after the frame, when the scene realizes: entry 0 the
    // model on "fall", entry 1 the one on "sabel"; empty while that model does not exist.
    std::optional<Matrix16> attached[2];
};

}  // namespace records
