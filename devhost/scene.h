// A scene for the development host: the track to play, the frames to run, the character's
// action, the services and the followed model with its skeleton and locators.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devhost {

using Matrix16 = std::array<float, 16>;

constexpr Matrix16 kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Frames a scene may ask for, by its key or by shotrig-play's flag: 38 days at 33 ms a frame.
constexpr uint32_t kMostSceneFrames = 100000000;

struct SceneLocator {
    std::string name;
    int32_t bone = 0;
    Matrix16 local = kIdentityMatrix;
};

struct Scene {
    std::string track = "orbit";
    uint32_t frames = 150;
    uint32_t frameMs = 33;
    // Absent: the character has no "act.type" attribute.
    std::optional<std::string> actType;
    bool realize = false;
    // A service set to false is missing from the host.
    std::map<std::string, bool> services;
    Matrix16 world = kIdentityMatrix;
    std::vector<Matrix16> bones;
    std::vector<SceneLocator> locators;
};

// Reads a scene file's JSON over `scene`, key by key. On a bad file, false with one message
// that names the key and its line.
bool ParseScene(const std::string& text, Scene* scene, std::string* error);

// Reads the scene file at `path` (UTF-8) over `scene`. False with one message that names the file
// and what is wrong: not there, a folder, unreadable, or bad content.
bool ReadSceneFile(const std::string& path, Scene* scene, std::string* error);

// False with a message when locators name bones the skeleton does not have.
bool CheckScene(const Scene& scene, std::string* error);

}  // namespace devhost
