// A scene that plays one track: the rules of the scene camtrack writes beside a track it makes
// (from-gltf --scene), which track names a scene can play, how long one pass of a track is in
// frames, and which eye heights a scene can ask the host for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/scene.h"

namespace tools {

// The track name a scene gives for the track file at `path`: the file's name without its folder
// and its extension, taken from the bytes as given (a name that is not UTF-8 is still a name).
std::string TrackNameOfFile(const std::string& path);

// Why a scene could not play the track written to `output` under the name `name`, or nothing:
// the host appends ".cam" to the name the scene gives and refuses names that leave its folder or
// overfill its path.
std::string SceneTrackProblem(const std::string& output, const std::string& name);

// The act type a scene names for an eye height, when the host has one for it (none for the
// default height); false when no act type gives it.
bool ActOfEyeHeight(double height, std::optional<std::string>* act);

// The heights a scene can ask the host for, as the eye height table has them, for messages.
std::string EyeHeightsText();

// The frames of a scene that plays a track of `keys` keys once: up to the last frame before the
// track starts again.
uint32_t PassFrames(uint64_t keys);

// The most keys whose one pass a scene may play (records::kMostSceneFrames).
uint64_t MostSceneKeys();

// A scene that plays the track `trackName` of `keyCount` keys once at the default frame length,
// with the character's act type.
records::Scene SceneOfTrack(const std::string& trackName, uint64_t keyCount,
                            const std::optional<std::string>& act);

}  // namespace tools
