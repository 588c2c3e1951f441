/*
 * Checks that a scene is consistent and then builds it inside a development host. CheckScene needs
 * no host and reads only the scene; SceneBuilder repeats none of its checks. MakeModelAndCharacter
 * has to run before AddRig, because it fills in the two ids that AddRig sends to the rig. Rigs
 * added by one builder are bound to the same model and character.
 */
#include "devhost/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "devhost/dev_host.h"
#include "host/host_names.h"
#include "rules/motion.h"
#include "rules/shotrig_api.h"

namespace devhost {

namespace {

// The rig joins "realize" at the priority it has in "execute".
constexpr uint32_t kRigRealizePriority = kShotrigExecutePriority;

}  // namespace

namespace {

// Stops at the first bad element and writes `problem` only then. The text holds just the flat
// index, as in "element 12 is not a finite number", and the caller puts the key in front.
bool IsFiniteMatrix(const records::Matrix16& matrix, std::string* problem) {
    for (size_t index = 0; index < matrix.size(); ++index) {
        if (!std::isfinite(matrix[index])) {
            *problem = "element " + std::to_string(index) + " is not a finite number";
            return false;
        }
    }
    return true;
}

// What the reader refuses in a motion, for scenes made in code: keys the host can play.
bool CheckMotion(const records::SceneMotion& motion, std::string* error) {
    // The inner quote stays open here: each message appends the rest of the path and closes it, so
    // ".rate" gives key "model.motion.rate".
    const std::string key = "key \"model.motion";
    if (!IsMotionRate(motion.rate)) {
        *error = key + ".rate\": expected keys a second, a number from 0.001 to 1000000";
        return false;
    }
    // From here on at least one of the two lists has keys.
    if (motion.world.empty() && motion.bones.empty()) {
        *error = key + "\": needs world or bones keys";
        return false;
    }
    // One empty list is fine and means that only the other part moves. With both given, 3 world
    // keys and 2 bones keys are refused.
    if (!motion.world.empty() && !motion.bones.empty() && motion.world.size() != motion.bones.size()) {
        *error = key + ".bones\": " + std::to_string(motion.bones.size()) + " keys; model.motion.world has " +
                 std::to_string(motion.world.size()) + ", and a key holds both";
        return false;
    }
    std::string problem;
    for (size_t index = 0; index < motion.world.size(); ++index) {
        if (!IsFiniteMatrix(motion.world[index], &problem)) {
            *error = key + ".world[" + std::to_string(index) + "]\": " + problem;
            return false;
        }
    }
    for (size_t index = 0; index < motion.bones.size(); ++index) {
        const std::string at = key + ".bones[" + std::to_string(index) + "]";
        // Key 0 sets the bone count for all. It can't differ from itself, so the test for empty is
        // what refuses a key 0 without bones. Keys of 2, 2 and 3 bones fail at bones[2].
        if (motion.bones[index].empty() || motion.bones[index].size() != motion.bones.front().size()) {
            *error = at + "\": " + std::to_string(motion.bones[index].size()) + " bones; key 0 has " +
                     std::to_string(motion.bones.front().size()) + ", and every key has as many";
            return false;
        }
        for (size_t bone = 0; bone < motion.bones[index].size(); ++bone) {
            if (!IsFiniteMatrix(motion.bones[index][bone], &problem)) {
                *error = at + "[" + std::to_string(bone) + "]\": " + problem;
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool CheckScene(const records::Scene& scene, std::string* error) {
    // This comes first because the bone count below is read from the first motion key, and
    // CheckMotion has then shown that the other keys have as many.
    if (scene.motion && !CheckMotion(*scene.motion, error)) {
        return false;
    }
    const bool bonesMove = scene.motion && !scene.motion->bones.empty();
    // Moving bones take the place of the still ones: with 3 bones a key and 5 in scene.bones the
    // count is 3, so a locator on bone 3 is refused. A scene with neither has one bone, and only
    // bone 0 is valid.
    const size_t boneCount = bonesMove             ? scene.motion->bones.front().size()
                             : scene.bones.empty() ? 1
                                                   : scene.bones.size();
    for (size_t index = 0; index < scene.locators.size(); ++index) {
        const records::SceneLocator& locator = scene.locators[index];
        if (locator.bone < 0 || static_cast<size_t>(locator.bone) >= boneCount) {
            *error = "key \"model.locators[" + std::to_string(index) + "].bone\": bone " +
                     std::to_string(locator.bone) + " does not exist; the model has " +
                     std::to_string(boneCount) +
                     (bonesMove             ? " in every key of model.motion.bones"
                      : scene.bones.empty() ? " (the identity, as no bones are given)"
                                            : "");
            return false;
        }
    }
    return true;
}

bool SceneBuilder::MakeModelAndCharacter(std::string* error) {
    if (!host_.CreateEntity(&model_, kModelClassName) ||
        !host_.CreateEntity(&character_, kCharacterClassName)) {
        *error = "the host could not create the scene's model and character";
        return false;
    }
    HostModel* followed = host_.Model(model_);
    // A moving part stands at its first key until the first frame.
    const records::Matrix16& world = records::StartWorld(scene_);
    std::copy(world.begin(), world.end(), followed->worldMatrix);
    // SetBones takes each bone as a flat list of floats, so the matrices are copied out one by
    // one.
    std::vector<std::vector<float>> bones;
    for (const records::Matrix16& bone : records::StartBones(scene_)) {
        bones.emplace_back(bone.begin(), bone.end());
    }
    followed->SetBones(bones);
    followed->geometry.locators = scene_.locators;
    // A scene without actType leaves the attribute unset, which is not the same as setting it to
    // an empty text.
    if (scene_.actType) {
        host_.AttributesOf(character_).Set(kActionTypePath, *scene_.actType);
    }
    return true;
}

bool SceneBuilder::AddRig(const std::string& track, EntityId* rig, std::string* error) {
    if (!host_.CreateEntity(rig, kShotrigClassName)) {
        *error = std::string("the host could not create a \"") + kShotrigClassName +
                 "\": the module offers no such class, or its allocation failed";
        return false;
    }
    // Init runs before the rig gets any message. The bind message follows, with the code, the
    // model and the character in that order, and the track is loaded last.
    host_.EntityObject(*rig)->Init();
    HostMessage bind;
    bind.Integer(kBindMessageCode).Id(model_).Id(character_);
    host_.Send(*rig, bind);
    HostMessage load;
    load.Integer(kLoadTrackMessageCode).Text(track);
    host_.Send(*rig, load);
    if (scene_.realize) {
        host_.AddToLayer(kRealizeLayerName, *rig, kRigRealizePriority);
    }
    return true;
}

}  // namespace devhost
