// A scene played through the development host: what shotrig-play does, as a library, so that
// tests and fuzzers run exactly the same path.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devhost/scene.h"
#include "host/services.h"

namespace devhost {

struct FrameRecord {
    uint64_t frame = 0;
    uint64_t timeMs = 0;
    // The last camera the module set in this frame, if it set one.
    std::optional<std::array<Vector3, 3>> camera;
    // The two attached models' world matrices after the frame, when the scene realizes.
    std::optional<Matrix16> attached[2];
};

struct PlayResult {
    // 0 played; 1 the module failed (a fatal raise, no module, a live block at the end).
    int status = 0;
    std::string message;
    std::vector<FrameRecord> frames;
    std::vector<std::string> trace;
    std::vector<std::string> liveBlocks;
};

struct PlayOptions {
    std::string modulePath;
    std::string resourceRoot;
    std::vector<std::string> missingServices;
    // Fault switches: the allocation with this number fails (0: none); each file read delivers
    // at most this many bytes (0: no limit).
    uint64_t failAllocation = 0;
    uint32_t readLimit = 0;
    bool echoTrace = false;
};

// Loads the module, builds the scene, plays it and takes everything down again.
PlayResult PlayScene(const Scene& scene, const PlayOptions& options);

// One output row per frame.
std::string CsvHeader();
std::string CsvRow(const FrameRecord& frame);
std::string JsonLine(const FrameRecord& frame, bool withAttached);

// Nine significant digits: reads back as the same float.
std::string FloatText(float value);

}  // namespace devhost
