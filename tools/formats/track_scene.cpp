/*
 * Works out what a scene needs in order to play one track: a name the host accepts, a length in
 * frames and an optional act type. The name and eye height functions turn a path and a number into
 * what a scene can state, or report that they cannot. Frame counts all rest on PassFrames, which
 * both the scene builder and the search for the longest allowed track use, so the two agree on
 * what fits.
 */
#include "tools/formats/track_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/files.h"
#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/shotrig_api.h"
#include "rules/track_name.h"
#include "tools/formats/track_file.h"
#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace tools {

bool ActOfEyeHeight(double height, std::optional<std::string>* act) {
    // The height given is a double; the host's are floats, so "1.2" names the sitting height.
    const char* actionType = nullptr;
    // The range is tested before the cast, since a double too large for a float has no defined
    // conversion. On false, act is left as it was.
    if (std::fabs(height) > std::numeric_limits<float>::max() ||
        !ActionOfEyeHeight(static_cast<float>(height), &actionType)) {
        return false;
    }
    *act = actionType != nullptr ? std::optional<std::string>(actionType) : std::nullopt;
    return true;
}

std::string SceneTrackProblem(const std::string& output, const std::string& name) {
    if (output == "-") {
        return "a scene plays a track file, not standard output";
    }
    // The size test comes first because the subtraction would wrap on an output shorter than the
    // extension.
    if (output.size() < kTrackExtensionLength ||
        output.compare(output.size() - kTrackExtensionLength, kTrackExtensionLength, kTrackExtension) != 0) {
        return "a track that a scene plays ends in .cam, in lower case: the host adds \".cam\" to the name";
    }
    if (name.empty() || name.size() > kLongestTrackName) {
        return "a scene plays track names of 1 to " + std::to_string(kLongestTrackName) + " bytes";
    }
    if (!IsTrackNameAccepted(name.c_str())) {
        return "the host refuses the track name \"" + TerminalText(name) +
               "\" (a drive, a separator or \"..\")";
    }
    // The name is this file's, but the host reads a `\` in it as a separator and looks in a folder.
    if (name.find('\\') != std::string::npos) {
        return "the host reads the \\ in the track name \"" + TerminalText(name) +
               "\" as a separator, and would look for another file";
    }
    if (TerminalText(name) != name) {
        return "the track name \"" + TerminalText(name) +
               "\" holds bytes a UTF-8 scene file cannot name or control characters";
    }
    return "";
}

std::string TrackNameOfFile(const std::string& path) {
    const size_t slash = path.find_last_of(platform::kPathSeparators);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.cam" gives "a.b". A leading dot is kept as part of the
    // name, and ".." is kept whole rather than cut to ".".
    return dot == std::string::npos || dot == 0 || name == ".." ? name : name.substr(0, dot);
}

std::string EyeHeightsText() {
    std::string text;
    for (const ActionEyeHeight& entry : kActionEyeHeights) {
        text += (text.empty() ? "" : ", ") + ShortNumberText(entry.eyeHeight) + " (" + entry.actionType + ")";
    }
    return text + " or " + ShortNumberText(kDefaultEyeHeight);
}

uint32_t PassFrames(uint64_t keys) {
    // Needs at least one key, as the unsigned subtraction wraps on 0. 31 keys have 30 spans
    // between them, two seconds at 15 keys a second; a single key has none and is raised to one
    // frame below.
    const double passMs = KeyMilliseconds(static_cast<double>(keys - 1));
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(passMs / kDefaultFrameMs)));
}

uint64_t MostSceneKeys() {
    // The inverse formula only gives a starting guess, as it truncates and PassFrames rounds down.
    // The first loop climbs while one more key still fits, the second steps back if the guess was
    // too high, so PassFrames has the last word.
    uint64_t keys = static_cast<uint64_t>(
        KeySpans(static_cast<double>(records::kMostSceneFrames) * kDefaultFrameMs / 1000.0));
    while (PassFrames(keys + 1) <= records::kMostSceneFrames) {
        ++keys;
    }
    while (PassFrames(keys) > records::kMostSceneFrames) {
        --keys;
    }
    return keys;
}

records::Scene SceneOfTrack(const std::string& trackName, uint64_t keyCount,
                            const std::optional<std::string>& act) {
    records::Scene scene;
    scene.track = trackName;
    scene.frames = PassFrames(keyCount);
    // Must stay the frame length that PassFrames divides by, or the frame count would no longer
    // match one pass.
    scene.frameMs = kDefaultFrameMs;
    scene.actType = act;
    return scene;
}

}  // namespace tools
