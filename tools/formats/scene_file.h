// The scene file: UTF-8 JSON, every key optional and standing once (track, frames, frame_ms,
// act_type, realize, services, model with world, bones, locators and motion, from_gltf with file, camera,
// follow and animation, yfov). One reader, one writer.
#pragma once

#include <string>

#include "records/scene.h"

namespace tools {

// Reads a scene file's JSON over `scene`, key by key. On a bad file, false with one message
// that names the key and its line.
bool ParseScene(const std::string& text, records::Scene* scene, std::string* error);

// Reads the scene file at `path` (UTF-8) over `scene`. False with one message that names the file
// and what is wrong: not there, a folder, unreadable, or bad content.
bool ReadSceneFile(const std::string& path, records::Scene* scene, std::string* error);

// The scene as a file that ParseScene reads back as the same scene: the track, frames and frame
// time always, the other keys when they differ from a scene's defaults.
std::string SceneText(const records::Scene& scene);

}  // namespace tools
