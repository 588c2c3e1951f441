// The frame numbers of the program a glTF animation came from. glTF keeps times in seconds only;
// an exporter writes frame f of a shot at f / rate seconds, so the rate is the common one at which
// every key time is a whole frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/gltf/gltf_document.h"

namespace gltf {

struct SourceFrames {
    double fps = 0;
    // The source's frame at the animation's first time, where the track's first key is.
    double firstFrame = 0;
};

// The first of the common rates (24, 25, 30, 60, 50, 48, 120, then the NTSC rates) at which every
// time falls on a whole frame; none when no such rate fits.
std::optional<SourceFrames> SourceFramesOfTimes(const std::vector<double>& times);

// The same for the key times of every channel of the animation of this name (empty: the only
// one). False with an error when the animation or its times cannot be read.
bool SourceFramesOf(const Document& document, const std::string& animation,
                    std::optional<SourceFrames>* frames, std::string* error);

}  // namespace gltf
