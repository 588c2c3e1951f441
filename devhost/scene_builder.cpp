#include "devhost/scene_builder.h"

#include <algorithm>
#include <vector>

#include "devhost/dev_host.h"
#include "host/host_names.h"
#include "rules/shotrig_api.h"

namespace devhost {

namespace {

// The rig joins "realize" at the priority it has in "execute".
constexpr uint32_t kRigRealizePriority = kShotrigExecutePriority;

}  // namespace

bool CheckScene(const records::Scene& scene, std::string* error) {
    const size_t boneCount = scene.bones.empty() ? 1 : scene.bones.size();
    for (size_t index = 0; index < scene.locators.size(); ++index) {
        const records::SceneLocator& locator = scene.locators[index];
        if (locator.bone < 0 || static_cast<size_t>(locator.bone) >= boneCount) {
            *error = "key \"model.locators[" + std::to_string(index) + "].bone\": bone " +
                     std::to_string(locator.bone) + " does not exist; the model has " +
                     std::to_string(boneCount) +
                     (scene.bones.empty() ? " (the identity, as no bones are given)" : "");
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
    std::copy(scene_.world.begin(), scene_.world.end(), followed->worldMatrix);
    std::vector<std::vector<float>> bones;
    for (const records::Matrix16& bone : scene_.bones) {
        bones.emplace_back(bone.begin(), bone.end());
    }
    followed->SetBones(bones);
    followed->geometry.locators = scene_.locators;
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
