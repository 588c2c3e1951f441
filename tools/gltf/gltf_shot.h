// The shot to-gltf writes, in glTF's frame: the followed model at each key of its motion, the
// locators on its skeleton, and the camera in the model's frame at every time its pose or the
// model's changes it, as the rig plays them. The model moves in steps (a frame shows the last key
// at or before it, rules/motion.h) and the track loops, so the camera's keys run over as many
// passes as the motion lasts; a jump (the track starting again, or a model key that turns the
// eye height's direction in the model's frame) is a key one float before the jump's time and one
// at it.
#pragma once

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "records/scene.h"
#include "rules/camera_key.h"

namespace gltf {

// A node's transform as glTF's animation holds it: translation, rotation, scale.
struct NodeTrs {
    glm::dvec3 translation{0.0};
    glm::dquat rotation{1, 0, 0, 0};
    glm::dvec3 scale{1.0};
};

// Columns that stray from square by more than this (as the cosine of their angle) are a shear.
constexpr double kShearTolerance = 1e-5;

// `matrix` as translation, rotation and scale (a mirror as a negative x scale); false for a
// matrix with a shear or a flat axis, which no glTF animation can hold.
bool DecomposeTrs(const glm::dmat4& matrix, NodeTrs* trs);

// One key of the camera under the model: its time, translation and rotation in the model's
// frame, and the eye it puts in glTF's world.
struct CameraSample {
    float time;
    glm::dvec3 translation;
    glm::dquat rotation;
    glm::dvec3 eye;
};

struct ShotInput {
    const std::vector<CameraKey>* keys = nullptr;
    records::Matrix16 world = records::kIdentityMatrix;
    double eyeHeight = 0;
    const std::vector<records::Matrix16>* bones = nullptr;
    const std::vector<records::SceneLocator>* locators = nullptr;
    const records::SceneMotion* motion = nullptr;
};

// A locator as a node below the model: one transform when the bones are still, one a motion key
// when they move.
struct PlacedLocator {
    std::string name;
    std::vector<glm::dmat4> local;
};

class Shot {
public:
    // False with the reason, naming the key, matrix or locator: a motion whose rate or keys glTF
    // cannot hold, a world that cannot be inverted or, where it moves, shears, a locator on a bone
    // the model does not have.
    bool Build(const ShotInput& input, std::string* error);

    // The model's motion, empty when its world is still: the key times in seconds as glTF keeps
    // them, and the model's transform at each.
    const std::vector<float>& MotionTimes() const { return motionTimes_; }
    bool WorldMoves() const { return worldMoves_; }
    bool BonesMove() const { return bonesMove_; }
    const glm::dmat4& StillWorld() const { return worlds_.front(); }
    const std::vector<NodeTrs>& WorldKeys() const { return worldTrs_; }
    const std::vector<PlacedLocator>& Locators() const { return locators_; }
    uint64_t Passes() const { return passes_; }

    // Each key of the camera, in time order; false when `take` is.
    bool EachCameraSample(const std::function<bool(const CameraSample&)>& take) const;

private:
    const glm::dvec3& LiftOf(size_t motionKey) const { return lifts_[worldMoves_ ? motionKey : 0]; }
    const glm::dmat4& WorldOf(size_t motionKey) const { return worlds_[worldMoves_ ? motionKey : 0]; }
    bool LiftChanges(size_t from, size_t to) const;
    // The steps of Build, in order; `motion` is null for a still model.
    bool BuildMotionTimes(const records::SceneMotion* motion, std::string* error);
    bool BuildWorlds(const ShotInput& input, const records::SceneMotion* motion, std::string* error);
    bool CountPasses(const records::SceneMotion* motion, std::string* error);
    bool BuildLocators(const ShotInput& input, std::string* error);

    const std::vector<CameraKey>* keys_ = nullptr;
    // The motion's key times in whole microseconds, as the development host plays them.
    std::vector<uint64_t> motionMicroseconds_;
    std::vector<float> motionTimes_;
    bool worldMoves_ = false;
    bool bonesMove_ = false;
    // glTF's world of the model at each key of its motion (one when still), its TRS where it
    // moves, and the eye height as an offset in its frame: the host lifts along the world's y.
    std::vector<glm::dmat4> worlds_;
    std::vector<NodeTrs> worldTrs_;
    std::vector<glm::dvec3> lifts_;
    std::vector<PlacedLocator> locators_;
    uint64_t passes_ = 1;
};

}  // namespace gltf
