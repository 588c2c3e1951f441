#include "tools/gltf/gltf_frames.h"

#include <cmath>
#include <glm/gtc/type_ptr.hpp>

#include "rules/frames.h"

namespace gltf {

namespace {

constexpr double kTurn = 2 * kPiDouble;
const glm::dvec3 kXAxis(1, 0, 0);
const glm::dvec3 kYAxis(0, 1, 0);
const glm::dvec3 kZAxis(0, 0, 1);
// The mirror between the two frames, its own inverse (symmetric: row or column order alike).
const glm::dmat4 kMirrorX = glm::make_mat4(kFrameMirror);

// `angle` moved by whole turns to within half a turn of `previous`, and kept where the rig's
// blend takes it the short way.
double WrapNearPrevious(double angle, const float* previous) {
    if (previous != nullptr) {
        angle += kTurn * std::round((static_cast<double>(*previous) - angle) / kTurn);
    }
    // The rig blends any two angles of [-2 pi, 2 pi) along the short arc, but adds a turn only
    // once: a spin that would leave that range drops by a whole turn instead.
    const double stored = static_cast<float>(angle);
    if (stored >= kTurn) {
        angle -= kTurn;
    } else if (stored < -kTurn) {
        angle += kTurn;
    }
    return angle;
}

}  // namespace

CameraPose PoseOfKey(const CameraKey& key) {
    const glm::dquat yaw = glm::angleAxis(static_cast<double>(key.ay), kYAxis);
    const glm::dquat pitch = glm::angleAxis(static_cast<double>(key.ax), kXAxis);
    const glm::dquat roll = glm::angleAxis(static_cast<double>(key.az), kZAxis);
    return {glm::dvec3(key.x, key.y, key.z), yaw * pitch * roll};
}

CameraKey KeyOfView(const glm::dvec3& position, const glm::dvec3& look, const glm::dvec3& up,
                    const CameraKey* previous) {
    const glm::dvec3 forward = glm::normalize(look);
    const double level = std::hypot(forward.x, forward.z);
    const double pitch = std::atan2(forward.y, level);
    // Straight up or down the yaw is lost; keep the previous one and let the roll carry the rest.
    const double yaw = level > 1e-12 ? std::atan2(-forward.x, -forward.z)
                                     : (previous != nullptr ? static_cast<double>(previous->ay) : 0.0);
    const glm::dquat turn = glm::angleAxis(yaw, kYAxis) * glm::angleAxis(pitch, kXAxis);
    const glm::dvec3 right = turn * kXAxis;
    const glm::dvec3 upright = turn * kYAxis;
    const glm::dvec3 square = up - glm::dot(up, forward) * forward;
    const double roll = std::atan2(-glm::dot(square, right), glm::dot(square, upright));

    CameraKey key;
    key.x = static_cast<float>(position.x);
    key.y = static_cast<float>(position.y);
    key.z = static_cast<float>(position.z);
    key.ax = static_cast<float>(WrapNearPrevious(pitch, previous ? &previous->ax : nullptr));
    key.ay = static_cast<float>(WrapNearPrevious(yaw, previous ? &previous->ay : nullptr));
    key.az = static_cast<float>(WrapNearPrevious(roll, previous ? &previous->az : nullptr));
    return key;
}

records::Matrix16 HostWorldOf(const glm::dmat4& gltfWorld) {
    // Row-vector storage of the mirrored matrix is glm's column storage of it.
    const glm::dmat4 mirrored = kMirrorX * gltfWorld * kMirrorX;
    records::Matrix16 host;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            host[static_cast<size_t>(4 * column + row)] = static_cast<float>(mirrored[column][row]);
        }
    }
    return host;
}

glm::dvec3 MirroredPoint(const glm::dvec3& point) {
    const glm::dvec3 signs(kFrameMirror[0], kFrameMirror[5], kFrameMirror[10]);
    return signs * point;
}

KeyView KeyViewOfEye(const glm::dmat4& frame, const glm::dvec3& eye, const glm::dvec3& look,
                     const glm::dvec3& up, double eyeHeight) {
    const glm::dmat3 toFrame = glm::inverse(glm::dmat3(frame));
    const glm::dvec3 lowered = eye - eyeHeight * kYAxis;
    return {glm::dvec3(glm::inverse(frame) * glm::dvec4(lowered, 1.0)), toFrame * look, toFrame * up};
}

glm::dmat4 GltfWorldOf(const records::Matrix16& hostWorld) {
    glm::dmat4 mirrored;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            mirrored[column][row] = hostWorld[static_cast<size_t>(4 * column + row)];
        }
    }
    return kMirrorX * mirrored * kMirrorX;
}

}  // namespace gltf
