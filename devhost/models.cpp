/*
 * Implements the model that a rig follows: locators found by name, bone matrices, and a text
 * message kept for inspection. A caller turns a name into a code with LookupName, the code into an
 * index with FindLocator, and the index into a matrix and bone with ReadLocator.
 */
#include "devhost/models.h"

#include <cstring>

#include "host/host_names.h"
#include "host/message.h"

namespace devhost {

namespace {

constexpr uint32_t kMessageTextCapacity = 256;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// Codes are indexes into names_, which only grows, so a code stays valid. An unknown name is
// added: the first two different names get 0 and 1, and null counts as the empty name.
uint32_t ModelGeometryImpl::LookupName(const char* name) {
    const char* text = name != nullptr ? name : "";
    for (size_t index = 0; index < names_.size(); ++index) {
        if (std::strcmp(names_[index].c_str(), text) == 0) {
            return static_cast<uint32_t>(index);
        }
    }
    names_.emplace_back(text);
    return static_cast<uint32_t>(names_.size() - 1);
}

int32_t ModelGeometryImpl::FindLocator(uint32_t, uint32_t nameCode) {
    if (nameCode >= names_.size()) {
        return -1;
    }
    for (size_t index = 0; index < locators.size(); ++index) {
        // The first of several locators with the same name wins.
        if (locators[index].name == names_[nameCode]) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

void ModelGeometryImpl::ReadLocator(int32_t index, LocatorRecord* record) {
    // Cleared first, so a bad index such as -1 leaves an all-zero record, not an identity matrix.
    std::memset(record, 0, sizeof(*record));
    if (index < 0 || static_cast<size_t>(index) >= locators.size()) {
        return;
    }
    const Locator& locator = locators[static_cast<size_t>(index)];
    std::memcpy(record->localMatrix, locator.local.data(), sizeof(record->localMatrix));
    record->boneIndex = locator.bone;
}

const float* ModelAnimationImpl::GetBoneMatrices(uint32_t) {
    // Without a skeleton the caller gets one identity matrix, enough for bone 0 only.
    return bones.empty() ? kIdentity : bones.data();
}

HostModel::HostModel(EngineCore* owner) : HostModelEntity(owner) { node.geometry = &geometry; }

uint32_t HostModel::ProcessMessage(Message& message) {
    if (message.ReadInteger() == kModelLocatorMessageCode) {
        char text[kMessageTextCapacity] = {};
        message.ReadString(kMessageTextCapacity, text);
        text[kMessageTextCapacity - 1] = '\0';
        lastMessageText = text;
        ++messagesReceived;
    }
    return 0;
}

ModelNode* HostModel::GetModelNode(uint32_t) { return &node; }

ModelAnimation* HostModel::GetModelAnimation() { return &animation; }

// Each bone becomes exactly 16 floats, the layout ModelMotion::Place checks for. A 12-float matrix
// keeps 0, 0, 0, 1 from the identity as its last row, and floats past 16 are dropped.
void HostModel::SetBones(const std::vector<std::vector<float>>& matrices) {
    animation.bones.clear();
    for (const auto& matrix : matrices) {
        float bone[16];
        std::memcpy(bone, kIdentity, sizeof(bone));
        for (size_t index = 0; index < matrix.size() && index < 16; ++index) {
            bone[index] = matrix[index];
        }
        animation.bones.insert(animation.bones.end(), bone, bone + 16);
    }
}

}  // namespace devhost
