#include <cmath>

#include "common_h/attributes.h"
#include "common_h/host_pointers.h"
#include "common_h/model_entity.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "shotrig/camera_matrix.h"
#include "shotrig/eye_height.h"
#include "shotrig/host_camera.h"
#include "shotrig/matrix.h"
#include "shotrig/shotrig.h"

namespace {

constexpr float kMillisecondFactor = 0.001f;

float EyeHeightFor(const Attributes* actionType) {
    return EyeHeightOfAction(actionType == nullptr ? nullptr : actionType->Value);
}

// True when the clock's key position, as playback computes it, falls in one of the track's
// segments: the end of a pass is where it stops doing so.
bool IsWithinPass(float clock, int32_t keyCount) {
    return clock >= 0.0f && static_cast<double>(clock * kKeysPerSecond) < static_cast<double>(keyCount - 1);
}

// The clock after an advance. The pose repeats with the length of one pass, so the clock is
// kept within one: it picks the same pose and keeps the precision of a float.
float AdvanceClock(float playTime, uint32_t elapsedMs, int32_t keyCount) {
    // The plain single-precision sum; only the reduction below is in double.
    const float clock = playTime + static_cast<float>(elapsedMs) * kMillisecondFactor;
    // A clock the host overwrote with something that is not a time starts again.
    if (!std::isfinite(clock)) {
        return 0.0f;
    }
    // A one-key track has no pass to wrap.
    if (keyCount < 2 || IsWithinPass(clock, keyCount)) {
        return clock;
    }
    const double pass = static_cast<double>(keyCount - 1) / static_cast<double>(kKeysPerSecond);
    double remainder = std::fmod(static_cast<double>(clock), pass);
    remainder = remainder < 0.0 ? remainder + pass : remainder;
    const float wrapped = static_cast<float>(remainder);
    // A remainder that rounds up to the whole pass is the start of the next one.
    return IsWithinPass(wrapped, keyCount) ? wrapped : 0.0f;
}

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

    // Segment k blends key k into key k + 1; the clock is within one pass, so k is a segment
    // of the track. A one-key track holds key 0.
    int32_t segment = 0;
    float fraction = 0.0f;
    if (keyCount >= 2) {
        const float scaled = playTime * kKeysPerSecond;
        const float whole = std::floor(scaled);
        segment = static_cast<int32_t>(whole);
        fraction = scaled - whole;
    }
    const CameraKey& cur = keys[segment];
    const CameraKey& next = keys[keyCount >= 2 ? segment + 1 : segment];
    const float rest = 1.0f - fraction;

    cameraPosition = HostCameraPosition({fraction * next.x + rest * cur.x, fraction * next.y + rest * cur.y,
                                         fraction * next.z + rest * cur.z});
    cameraAngles =
        HostCameraAngles({LerpAngle(cur.ax, next.ax, fraction), LerpAngle(cur.ay, next.ay, fraction),
                          LerpAngle(cur.az, next.az, fraction)});

    // Only rows 2 and 3 of R x M reach the camera; the roll Z shapes rows 0 and 1 alone.
    const Matrix4 camera = CameraMatrixLookRows(cameraAngles, cameraPosition);

    float look[4];
    float place[4];
    MultiplyRow(camera, world, 2, look);
    MultiplyRow(camera, world, 3, place);
    const Vector3 eye{place[0], place[1], place[2]};
    const Vector3 target{eye.x + look[0], eye.y + look[1], eye.z + look[2]};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    // Execute may run before Init has obtained the render service; there is nowhere to draw.
    if (renderService != nullptr) {
        renderService->SetCamera(eye, target, up);
    }
}
