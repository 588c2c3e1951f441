// A track's keys live in glTF's frame (right-handed, y up, a camera looks down its -z): the key
// (x, y, z, ax, ay, az) is a camera at (x, y, z) turned by roll az about its z, then pitch ax
// about x, then yaw ay about y. The host's frame is glTF's with x mirrored, so the rig's
// position (-x, y, z) and look (cos ax sin ay, sin ax, -cos ax cos ay) are that camera seen in
// a mirror. Matrices here are glm's: column vectors, p' = M p.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "records/geometry.h"
#include "rules/camera_key.h"
#include "rules/matrix.h"

namespace gltf {

struct CameraPose {
    glm::dvec3 position;
    glm::dquat rotation;
};

CameraPose PoseOfKey(const CameraKey& key);

// The key of a camera at `position` looking along `look`, its up as near `up` as the look
// allows. With `previous`, each angle is taken within half a turn of the previous key's, or a
// whole turn from there where it would leave [-2 pi, 2 pi): either way the rig blends the two
// along the short arc.
CameraKey KeyOfView(const glm::dvec3& position, const glm::dvec3& look, const glm::dvec3& up,
                    const CameraKey* previous);

// A world matrix in glTF's frame as the host keeps it (row vectors, 16 floats in row order,
// x mirrored), and back.
records::Matrix16 HostWorldOf(const glm::dmat4& gltfWorld);
glm::dmat4 GltfWorldOf(const records::Matrix16& hostWorld);
// A point of one frame in the other, in double (rules/frames.h has the mirror).
glm::dvec3 MirroredPoint(const glm::dvec3& point);

// A camera in glTF's world at `eye`, looking along `look` with its up `up`, as what a key of the
// rig holds in the followed model's frame `frame` (invertible): the eye less the eye height along
// the world's y, the look and the up turned into the frame.
struct KeyView {
    glm::dvec3 position;
    glm::dvec3 look;
    glm::dvec3 up;
};
KeyView KeyViewOfEye(const glm::dmat4& frame, const glm::dvec3& eye, const glm::dvec3& look,
                     const glm::dvec3& up, double eyeHeight);

// Pitch this close to straight up or down leaves the host's fixed up degenerate.
constexpr double kSteepPitchMargin = kPiDouble / 180.0;

}  // namespace gltf
