/*
 * Works out which frame rate an animation was keyed at by testing its key times against a fixed
 * list of rates. SourceFramesOf pools the times of the channels that move nodes and hands them to
 * SourceFramesOfTimes, which does the matching. Finding no rate is still a success, with an empty
 * result; false is kept for an animation or times that cannot be read.
 */
#include "tools/gltf/gltf_frame_rate.h"

#include <algorithm>
#include <cmath>

#include "tools/gltf/gltf_accessor.h"
#include "tools/gltf/gltf_import.h"

namespace gltf {

namespace {

// Film, PAL and NTSC video, and their doubles: the rates a shot is made at, the likeliest first.
constexpr double kCommonRates[] = {
    24, 25, 30, 60, 50, 48, 120, 24000.0 / 1001, 30000.0 / 1001, 60000.0 / 1001};
// Times are floats in the file: a whole frame within this share of a frame is one.
constexpr double kFrameSlack = 1e-3;

bool WholeFrames(const std::vector<double>& times, double fps) {
    return std::all_of(times.begin(), times.end(), [fps](double time) {
        const double frame = time * fps;
        return std::fabs(frame - std::round(frame)) <= kFrameSlack;
    });
}

}  // namespace

std::optional<SourceFrames> SourceFramesOfTimes(const std::vector<double>& times) {
    if (times.empty()) {
        return std::nullopt;
    }
    const double first = *std::min_element(times.begin(), times.end());
    // The order of the list settles ties: times 0, 0.5 and 1 s are whole frames at 24 (0, 12, 24)
    // and at 30 (0, 15, 30) alike, and 24 wins.
    for (const double fps : kCommonRates) {
        if (WholeFrames(times, fps)) {
            // Rounding takes the slack back out, so a first time stored as 0.0416667 s gives frame
            // 1 at 24 fps.
            return SourceFrames{fps, std::round(first * fps)};
        }
    }
    return std::nullopt;
}

bool SourceFramesOf(const Document& document, const std::string& animation,
                    std::optional<SourceFrames>* frames, std::string* error) {
    *frames = std::nullopt;
    const int chosen = ChooseAnimation(document, animation, error);
    if (chosen < 0) {
        return false;
    }
    const tinygltf::Animation& played = document.model.animations[static_cast<size_t>(chosen)];
    std::vector<double> times;
    for (const tinygltf::AnimationChannel& channel : played.channels) {
        const std::string& path = channel.target_path;
        // Channels of other paths, such as morph weights, neither help nor spoil the match.
        if (path != "translation" && path != "rotation" && path != "scale") {
            continue;
        }
        if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= played.samplers.size()) {
            *error = "a channel names no sampler of its animation";
            return false;
        }
        std::vector<double> read;
        if (!ReadAccessor(document, played.samplers[static_cast<size_t>(channel.sampler)].input,
                          AccessorUse::kTimes, &read, error)) {
            return false;
        }
        // Order and repeats do not matter here: the times are only tested one by one and searched
        // for the least.
        times.insert(times.end(), read.begin(), read.end());
    }
    *frames = SourceFramesOfTimes(times);
    return true;
}

}  // namespace gltf
