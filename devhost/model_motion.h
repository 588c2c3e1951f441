// The followed model's motion as the development host plays it, as a game moves a model: before
// a frame's Execute and Realize the model takes the key its motion has at the frame's time
// (rules/motion.h), so the rig reads it through the host's calls. The keys are the scene's,
// checked when it was built; a frame copies a key's floats only when the key changes and
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/scene.h"

namespace devhost {

class HostModel;

class ModelMotion {
public:
    // `motion` is borrowed for the player's life and passed CheckScene.
    explicit ModelMotion(const records::SceneMotion& motion) : motion_(motion) {}

    // The key shown at `timeMs` into the moving parts of `model`: its world matrix, its bones.
    void Place(HostModel* model, uint64_t timeMs);

private:
    const records::SceneMotion& motion_;
    size_t shown_ = SIZE_MAX;
};

}  // namespace devhost
