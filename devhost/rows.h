// A played frame and its output rows: CSV or JSON Lines, numbers that read back as the same floats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devhost/scene.h"
#include "host/services.h"

namespace devhost {

struct FrameRecord {
    uint64_t frame = 0;
    uint64_t timeMs = 0;
    // The last camera the module set in this frame, if it set one.
    std::optional<std::array<Vector3, 3>> camera;
    // The attached models' world matrices after the frame, when the scene realizes: entry 0 the
    // model on "fall", entry 1 the one on "sabel"; empty while that model does not exist.
    std::optional<Matrix16> attached[2];
};

std::string CsvHeader();
std::string CsvRow(const FrameRecord& frame);
std::string JsonLine(const FrameRecord& frame, bool withAttached);

// Nine significant digits: reads back as the same float.
std::string FloatText(float value);

}  // namespace devhost
