// The development host's own entity classes: the model "modelr", with a skeleton, locators
// and a world matrix, and a plain entity for characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devhost/host_entity.h"
#include "host/entity.h"
#include "host/host_names.h"
#include "host/model.h"
#include "records/scene.h"

namespace devhost {

constexpr char kCharacterClassName[] = "character";

// A locator of a model: the scene's own record, as the scene gives it.
using Locator = records::SceneLocator;

class ModelGeometryImpl : public ModelGeometry {
public:
    uint32_t LookupName(const char* name) override;
    int32_t FindLocator(uint32_t group, uint32_t nameCode) override;
    void ReadLocator(int32_t index, LocatorRecord* record) override;

    std::vector<Locator> locators;

private:
    std::vector<std::string> names_;
};

class ModelAnimationImpl : public ModelAnimation {
public:
    const float* GetBoneMatrices(uint32_t set) override;
    // 16 floats a bone, row order.
    std::vector<float> bones;
};

class HostModel final : public HostModelEntity<HostModel> {
public:
    // Built in memory from `owner`'s Allocate, which takes it back when destroyed.
    explicit HostModel(EngineCore* owner);
    uint32_t ProcessMessage(Message& message) override;
    ModelNode* GetModelNode(uint32_t index) override;
    ModelAnimation* GetModelAnimation() override;

    void SetBones(const std::vector<std::vector<float>>& matrices);

    ModelGeometryImpl geometry;
    ModelAnimationImpl animation;
    ModelNode node{};
    // The last message 20500 received: its text.
    std::string lastMessageText;
    int messagesReceived = 0;

private:
    friend class HostEntity<HostModel, ModelEntity>;
    ~HostModel() = default;
};

// A character: an entity with an attribute tree and nothing of its own.
class HostCharacter final : public HostEntity<HostCharacter, Entity> {
public:
    explicit HostCharacter(EngineCore* owner) : HostEntity(owner) {}

private:
    friend class HostEntity<HostCharacter, Entity>;
    ~HostCharacter() = default;
};

}  // namespace devhost
