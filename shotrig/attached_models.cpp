#include "shotrig/attached_models.h"

#include "common_h/host_pointers.h"
#include "common_h/model_entity.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "host/model.h"
#include "rules/locator.h"
#include "shotrig/shotrig.h"

// Module-wide, not a rig's: the host shares the two attached models among all rigs, so the first
// rig to realize makes them and every rig after it moves the same two.
EntityId attachedModelIds[2];
bool attachedModelsCreated = false;

namespace {

void CreateAttachedModels() {
    for (EntityId& id : attachedModelIds) {
        CorePointer->CreateEntity(&id, kModelClassName);
        CorePointer->AddToLayer(kExecuteLayerName, id, kAttachedModelPriority);
        CorePointer->AddToLayer(kRealizeLayerName, id, kAttachedModelPriority);
        // "sabel" for both, entry 0 too: the message means what the host makes of it, and it is the
        // same for each model; where each stands is set by Attach, not by this message.
        CorePointer->SendEntityMessage(id, kModelLocatorMessageFormat, kModelLocatorMessageCode,
                                       kSabelLocatorName);
    }
    attachedModelsCreated = true;
}

// Places the attached model `entry` on the model's locator `locatorName`: W = L x B x X x M.
// A model without that locator is left as it stands.
void Attach(ModelEntity* model, ModelGeometry* geometry, int entry, const char* locatorName) {
    const uint32_t code = geometry->LookupName(locatorName);
    const int32_t index = geometry->FindLocator(0, code);
    if (index < 0) {
        return;
    }
    // A model without an animation or bones right now keeps its attached model where it is.
    ModelAnimation* animation = model->GetModelAnimation();
    const float* bones = animation != nullptr ? animation->GetBoneMatrices(0) : nullptr;
    if (bones == nullptr) {
        return;
    }
    LocatorRecord locator;
    geometry->ReadLocator(index, &locator);
    const Matrix4 world = PlaceLocator(
        locator.localMatrix, bones + 16 * static_cast<intptr_t>(locator.boneIndex), model->worldMatrix);

    // The host may have deleted an attached model; there is nothing left to move then.
    Entity* attached = CorePointer->GetEntityObject(&attachedModelIds[entry]);
    if (attached != nullptr) {
        world.Store(WorldMatrixOf(attached));
    }
}

}  // namespace

void Shotrig::Realize(uint32_t) {
    Entity* followed = CorePointer->GetEntityObject(&modelId);
    if (followed == nullptr) {
        return;
    }
    if (!attachedModelsCreated) {
        CreateAttachedModels();
    }
    ModelEntity* model = static_cast<ModelEntity*>(followed);
    // Without a node or its geometry there are no locators to stand on this time.
    ModelNode* node = model->GetModelNode(0);
    ModelGeometry* geometry = node != nullptr ? node->geometry : nullptr;
    if (geometry == nullptr) {
        return;
    }
    Attach(model, geometry, 0, kFallLocatorName);
    Attach(model, geometry, 1, kSabelLocatorName);
}
