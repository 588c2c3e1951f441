#include "shotrig/attached_models.h"

#include "common_h/host_pointers.h"
#include "common_h/model_entity.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "host/model.h"
#include "shotrig/matrix.h"
#include "shotrig/shotrig.h"

EntityId attachedModelIds[2];
bool attachedModelsCreated = false;

namespace {

void CreateAttachedModels() {
    for (EntityId& id : attachedModelIds) {
        CorePointer->CreateEntity(&id, kModelClassName);
        CorePointer->AddToLayer(kExecuteLayerName, id, kAttachedModelPriority);
        CorePointer->AddToLayer(kRealizeLayerName, id, kAttachedModelPriority);
        CorePointer->SendEntityMessage(id, kModelLocatorMessageFormat, kModelLocatorMessageCode,
                                       kSabelLocatorName);
    }
    attachedModelsCreated = true;
}

// Places the attached model `entry` on the model's locator `locatorName`: W = L x B x X x M.
// Returns false when the model has no such locator.
bool Attach(ModelEntity* model, ModelGeometry* geometry, int entry, const char* locatorName) {
    const uint32_t code = geometry->LookupName(locatorName);
    const int32_t index = geometry->FindLocator(0, code);
    if (index < 0) {
        return false;
    }
    const float* bones = model->GetModelAnimation()->GetBoneMatrices(0);
    LocatorRecord locator;
    geometry->ReadLocator(index, &locator);

    // Only the first three floats of each row place the locator; its fourth column is fixed.
    Matrix4 local = Matrix4::Identity();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            local.at(row, column) = locator.localMatrix[4 * row + column];
        }
    }
    const Matrix4 bone = Matrix4::Load(bones + 16 * static_cast<intptr_t>(locator.boneIndex));
    Matrix4 placed = Multiply(local, bone);
    // The mirror X = diag(-1, 1, 1, 1) stands between the bone and the world.
    for (int row = 0; row < 4; ++row) {
        placed.at(row, 0) = -placed.at(row, 0);
    }
    const Matrix4 world = Multiply(placed, Matrix4::Load(model->worldMatrix));

    // The host may have deleted an attached model; there is nothing left to move then.
    Entity* attached = CorePointer->GetEntityObject(&attachedModelIds[entry]);
    if (attached != nullptr) {
        world.Store(WorldMatrixOf(attached));
    }
    return true;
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
    ModelGeometry* geometry = model->GetModelNode(0)->geometry;
    Attach(model, geometry, 0, kFallLocatorName);
    Attach(model, geometry, 1, kSabelLocatorName);
}
