#include <cmath>

#include "common_h/attributes.h"
#include "common_h/host_pointers.h"
#include "common_h/model_entity.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "shotrig/camera_matrix.h"
#include "shotrig/host_camera.h"
#include "shotrig/matrix.h"
#include "shotrig/shotrig.h"

namespace {

constexpr float kMillisecondFactor = 0.001f;

// Equal to a lower-case word, ASCII letters folded; inline, as it runs every frame.
bool IsWord(const char* text, const char* lowerWord) {
    for (; *lowerWord != '\0'; ++text, ++lowerWord) {
        const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lowerWord) {
            return false;
        }
    }
    return *text == '\0';
}

float EyeHeightFor(const Attributes* actionType) {
    if (actionType == nullptr || actionType->Value == nullptr) {
        return kStandingEyeHeight;
    }
    if (IsWord(actionType->Value, kSittingAction)) {
        return kSittingEyeHeight;
    }
    if (IsWord(actionType->Value, kGovAction)) {
        return kGovEyeHeight;
    }
    return kStandingEyeHeight;
}

// The clock after an advance, kept within one pass of the track. The pose repeats with that
// period, so the remainder gives the same pose while a float clock keeps its precision.
float AdvanceClock(float playTime, uint32_t elapsedMs, int32_t keyCount) {
    // The advance itself is the plain single-precision sum; only the reduction is in double.
    const float advanced = playTime + static_cast<float>(elapsedMs) * kMillisecondFactor;
    double clock = static_cast<double>(advanced);
    // A clock the host overwrote with something that is not a time starts again.
    if (!std::isfinite(clock)) {
        return 0.0f;
    }
    if (keyCount >= 2) {
        // Compared in keys, so the division happens only when the pass ends.
        const double segments = static_cast<double>(keyCount - 1);
        if (clock * static_cast<double>(kKeysPerSecond) >= segments || clock < 0.0) {
            const double period = segments / static_cast<double>(kKeysPerSecond);
            clock = std::fmod(clock, period);
            clock = clock < 0.0 ? clock + period : clock;
            // A remainder that rounds up to the whole pass is the start of the next one.
            if (static_cast<double>(static_cast<float>(clock)) * static_cast<double>(kKeysPerSecond) >=
                segments) {
                clock = 0.0;
            }
        }
    }
    return static_cast<float>(clock);
}

}  // namespace

float LerpAngle(float a, float b, float t) {
    if (a < 0.0f) {
        a = a + kTwoPi;
    }
    if (b < 0.0f) {
        b = b + kTwoPi;
    }
    float d = b - a;
    if (d < -kPi) {
        d = d + kTwoPi;
    }
    if (d > kPi) {
        d = d - kTwoPi;
    }
    return a + t * d;
}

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

    // Segment k blends key k into key k + 1. A one-key track holds key 0.
    int32_t segment = 0;
    float fraction = 0.0f;
    if (keyCount >= 2) {
        const float scaled = playTime * kKeysPerSecond;
        if (std::isfinite(scaled)) {
            // In double the floor and the remainder are exact for any float, however large.
            const double whole = std::floor(static_cast<double>(scaled));
            // The clock stays within one pass, so the remainder is needed only at its very end.
            const double segments = static_cast<double>(keyCount - 1);
            double remainder = whole >= 0.0 && whole < segments ? whole : std::fmod(whole, segments);
            remainder = remainder < 0.0 ? remainder + segments : remainder;
            segment = static_cast<int32_t>(remainder);
            fraction = static_cast<float>(static_cast<double>(scaled) - whole);
        }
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

    float look[3];
    float place[3];
    MultiplyRowXyz(camera, world, 2, look);
    MultiplyRowXyz(camera, world, 3, place);
    const Vector3 eye{place[0], place[1], place[2]};
    const Vector3 target{eye.x + look[0], eye.y + look[1], eye.z + look[2]};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    // Execute may run before Init has obtained the render service; there is nowhere to draw.
    if (renderService != nullptr) {
        renderService->SetCamera(eye, target, up);
    }
}
