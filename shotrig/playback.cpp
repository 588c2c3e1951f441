#include "common_h/attributes.h"
#include "common_h/host_pointers.h"
#include "common_h/model_entity.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/host_camera.h"
#include "shotrig/shotrig.h"

namespace {

float EyeHeightFor(const Attributes* actionType) {
    return EyeHeightOfAction(actionType == nullptr ? nullptr : actionType->Value);
}

Vector3 HostVector(const Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void Shotrig::Execute(uint32_t elapsedMs) {
    // No track, or one without keys: idle, and the clock stands still.
    if (keys == nullptr || keyCount <= 0) {
        return;
    }
    playTime = AdvanceClock(playTime, elapsedMs, keyCount);

    Entity* model = CorePointer->GetEntityObject(&modelId);
    if (model == nullptr) {
        return;
    }
    Matrix4 world = Matrix4::Load(WorldMatrixOf(model));
    world.at(3, 1) += EyeHeightFor(CorePointer->GetEntityAttribute(&characterId, kActionTypePath));

    const HostPose pose = HostPoseAt(keys, keyCount, playTime);
    cameraPosition = HostVector(pose.position);
    cameraAngles = HostVector(pose.angles);
    const CameraView view = ViewOfPose(pose, world);
    // Execute may run before Init has obtained the render service; there is nowhere to draw.
    if (renderService != nullptr) {
        renderService->SetCamera(HostVector(view.eye), HostVector(view.target), Vector3{0.0f, 1.0f, 0.0f});
    }
}
