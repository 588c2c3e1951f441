// The development host's own entity classes: the model "modelr", with a skeleton, locators
// and a world matrix, and a plain entity for characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common_h/model_entity.h"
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

class HostModel : public ModelEntity {
public:
    HostModel();
    void Destroy(uint32_t flags) override;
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

protected:
    ~HostModel() noexcept(false) = default;
};

class HostCharacter : public Entity {
public:
    void Destroy(uint32_t flags) override;

protected:
    ~HostCharacter() noexcept(false) = default;
};

}  // namespace devhost
