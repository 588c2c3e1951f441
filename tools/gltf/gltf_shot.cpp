/*
 * Turns a camera track, and the model it rides on, into timed camera samples a glTF animation can
 * hold. Build comes first: it checks the input and fills the tables of model key times, world
 * matrices, eye-height lifts and locator poses, or stops with an error. EachCameraSample then
 * walks the track over the passes counted by Build, merges the model's keys into the camera's by
 * time, and hands each sample to a callback in strictly rising float time. Both rely on a model
 * key holding until the next one, so a change of lift shows as a jump, not a slide.
 */
#include "tools/gltf/gltf_shot.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "rules/clock.h"
#include "rules/locator.h"
#include "rules/matrix.h"
#include "rules/motion.h"
#include "tools/gltf/gltf_export.h"
#include "tools/gltf/gltf_frames.h"
#include "tools/gltf/gltf_import.h"
#include "tools/text/float_text.h"

namespace gltf {

namespace {

constexpr double kMicrosecondsASecond = 1e6;
// A model key this close to a camera key (in microseconds) falls on it: the camera's key times
// are no whole microseconds, the model's are.
constexpr double kSameTimeMicroseconds = 0.5;
const glm::dvec3 kWorldUp(0, 1, 0);

// The index counts on across passes and does not restart with the track. At 15 keys a second,
// index 1 is 66666.67 microseconds.
double CameraKeyMicroseconds(uint64_t index) {
    return KeySeconds(static_cast<double>(index)) * kMicrosecondsASecond;
}

bool Finite(const glm::dmat4& matrix) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (!std::isfinite(matrix[column][row])) {
                return false;
            }
        }
    }
    return true;
}

// The comparison is negated so that a NaN, which fails every comparison, is refused along with
// values too large.
bool FitsFloat(const glm::dvec3& value) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(std::abs(value[axis]) <= static_cast<double>(FLT_MAX))) {
            return false;
        }
    }
    return true;
}

// The key the rig shows a fraction `f` of the way from `from` to `to`, in its own floats.
CameraKey BlendKeys(const CameraKey& from, const CameraKey& to, float f) {
    return {f * to.x + (1 - f) * from.x,  f * to.y + (1 - f) * from.y,  f * to.z + (1 - f) * from.z,
            LerpAngle(from.ax, to.ax, f), LerpAngle(from.ay, to.ay, f), LerpAngle(from.az, to.az, f)};
}

std::string Number(double value) { return tools::LongNumberText(value); }

// The float at or before a time: a player that asks for the model at a key's time, in any
// precision, finds that key, as the host does.
float FloatAtOrBefore(double seconds) {
    // The cast rounds to the nearest float, which can lie above the time asked for; then the next
    // float down is taken.
    const float time = static_cast<float>(seconds);
    return static_cast<double>(time) > seconds ? std::nextafter(time, -std::numeric_limits<float>::infinity())
                                               : time;
}

}  // namespace

// Splits a matrix into translation, rotation and scale, and returns false when an axis is flat or
// not finite or when two axes are not square to each other. `trs` is written only on success.
bool DecomposeTrs(const glm::dmat4& matrix, NodeTrs* trs) {
    glm::dmat3 axes(matrix);
    // A negative determinant means a mirrored frame, which no rotation can express, so the mirror
    // goes into the x scale. For a diagonal of 2, -3, 4 the scale becomes -2, 3, 4 and the
    // rotation a half turn about z.
    const double sign = glm::determinant(axes) < 0 ? -1.0 : 1.0;
    glm::dvec3 scale;
    for (int column = 0; column < 3; ++column) {
        scale[column] = glm::length(axes[column]);
        if (!(scale[column] > 0) || !std::isfinite(scale[column])) {
            return false;
        }
        axes[column] /= scale[column];
    }
    scale.x *= sign;
    axes[0] *= sign;
    for (int a = 0; a < 3; ++a) {
        // The axes have unit length by now, so the dot product is the cosine of their angle and
        // the tolerance does not depend on the model's scale.
        for (int b = a + 1; b < 3; ++b) {
            if (std::abs(glm::dot(axes[a], axes[b])) > kShearTolerance) {
                return false;
            }
        }
    }
    trs->translation = glm::dvec3(matrix[3]);
    trs->rotation = glm::normalize(glm::quat_cast(axes));
    trs->scale = scale;
    return true;
}

// Can be called again, as each step resets what it fills; after a false return the tables may be
// half filled. The keys are reached through the input's pointer, not copied, so they must still
// exist when EachCameraSample runs.
bool Shot::Build(const ShotInput& input, std::string* error) {
    keys_ = input.keys;
    const records::SceneMotion* motion = input.motion;
    // A motion without keys counts as no motion, so the later steps may take the last key time
    // without a check.
    if (motion != nullptr && motion->KeyCount() == 0) {
        motion = nullptr;
    }
    worldMoves_ = motion != nullptr && !motion->world.empty();
    bonesMove_ = motion != nullptr && !motion->bones.empty();
    // The order matters: CountPasses reads the last time that BuildMotionTimes stored.
    return BuildMotionTimes(motion, error) && BuildWorlds(input, motion, error) &&
           CountPasses(motion, error) && BuildLocators(input, error);
}

bool Shot::BuildMotionTimes(const records::SceneMotion* motion, std::string* error) {
    motionMicroseconds_.clear();
    motionTimes_.clear();
    if (motion == nullptr) {
        return true;
    }
    if (!IsMotionRate(motion->rate)) {
        *error = "the model's motion has " + Number(motion->rate) + " keys a second; it takes " +
                 Number(kLeastMotionRate) + " to " + Number(kMostMotionRate);
        return false;
    }
    for (size_t key = 0; key < motion->KeyCount(); ++key) {
        motionMicroseconds_.push_back(MotionKeyMicroseconds(key, motion->rate));
        const float time =
            FloatAtOrBefore(static_cast<double>(motionMicroseconds_.back()) / kMicrosecondsASecond);
        // Key times must strictly rise as floats, not just as microseconds. From 65536 s on,
        // floats are 1/128 s apart, so two keys 5 ms apart can land on the same one.
        if (!motionTimes_.empty() && time <= motionTimes_.back()) {
            *error = "the model's motion keys " + std::to_string(key - 1) + " and " + std::to_string(key) +
                     " fall on one glTF time (" + Number(time) +
                     " s): its key times are 32-bit floats; give the motion fewer keys a second";
            return false;
        }
        motionTimes_.push_back(time);
    }
    return true;
}

// Fills `worlds_` and `lifts_` in step, one entry for each world key of the motion, or a single
// entry for a still model. `worldTrs_` is filled only when the world moves, so a still world
// matrix may be sheared.
bool Shot::BuildWorlds(const ShotInput& input, const records::SceneMotion* motion, std::string* error) {
    worlds_.clear();
    worldTrs_.clear();
    lifts_.clear();
    const size_t worldCount = worldMoves_ ? motion->world.size() : 1;
    for (size_t key = 0; key < worldCount; ++key) {
        const std::string which = worldMoves_ ? "the model's motion key " + std::to_string(key)
                                              : std::string("the model's world matrix");
        const glm::dmat4 world = GltfWorldOf(worldMoves_ ? motion->world[key] : input.world);
        if (!Finite(world) || !Invertible(world)) {
            *error = which + (Finite(world) ? " cannot be inverted" : " holds a number that is not finite");
            return false;
        }
        if (worldMoves_) {
            NodeTrs trs;
            if (!DecomposeTrs(world, &trs)) {
                *error = which +
                         " shears its axes: a glTF animation moves a node by translation, rotation "
                         "and scale alone";
                return false;
            }
            worldTrs_.push_back(trs);
        }
        // The eye height is measured along the world's y, but the camera's translation is in the
        // model's frame. Taking it back through the inverse makes world * (position + lift) equal
        // world * position plus the eye height. Under a model scaled by 2, a height of 1.6 becomes
        // a lift of 0.8.
        const glm::dvec3 lift = glm::inverse(glm::dmat3(world)) * (input.eyeHeight * kWorldUp);
        if (!FitsFloat(lift)) {
            *error = "the eye height under " + which + " does not fit a 32-bit float";
            return false;
        }
        worlds_.push_back(world);
        lifts_.push_back(lift);
    }
    return true;
}

// How many passes of the track the motion lasts: the animation plays the track that many times.
bool Shot::CountPasses(const records::SceneMotion* motion, std::string* error) {
    passes_ = 1;
    if (motion == nullptr) {
        return true;
    }
    const uint64_t spans = keys_->size() - 1;
    const double passUs = CameraKeyMicroseconds(spans);
    const double motionUs = static_cast<double>(motionMicroseconds_.back());
    // Half a microsecond is taken off so that a last model key rounded just past the end of a pass
    // does not add another. With 10 spans a pass is 666666.67 microseconds, and a last key at
    // 666667 still gives one pass. With 30 spans, 2 s, a motion of 4.5 s gives 3.
    const double passes = std::ceil((motionUs - kSameTimeMicroseconds) / passUs);
    // The count is compared as a double first, so a huge value never reaches the integer cast.
    // Passes share their end keys, hence the one extra: 3 passes of 30 spans take 91 keys.
    if (passes > static_cast<double>(kMostGltfKeys) ||
        static_cast<uint64_t>(std::max(1.0, passes)) * spans + 1 > kMostGltfKeys) {
        *error = "the model's motion lasts " + Number(motionUs / kMicrosecondsASecond) + " s, " +
                 Number(passes) + " passes of the track: more than the " + std::to_string(kMostGltfKeys) +
                 " keys a glTF animation keeps apart";
        return false;
    }
    // A motion whose only key is at time zero gives a count below one; the track still plays once.
    passes_ = static_cast<uint64_t>(std::max(1.0, passes));
    return true;
}

// Works out each locator's pose in the model's own frame, once for each bone key of the motion, or
// once when the bones are still.
bool Shot::BuildLocators(const ShotInput& input, std::string* error) {
    locators_.clear();
    if (input.locators == nullptr) {
        return true;
    }
    static const std::vector<records::Matrix16> kNoBones;
    const std::vector<records::Matrix16>& stillBones = input.bones != nullptr ? *input.bones : kNoBones;
    const size_t keyCount = bonesMove_ ? input.motion->bones.size() : 1;
    for (size_t index = 0; index < input.locators->size(); ++index) {
        const records::SceneLocator& locator = (*input.locators)[index];
        const std::string which = "locator " + std::to_string(index) + " (\"" + locator.name + "\")";
        PlacedLocator node{locator.name, {}};
        for (size_t key = 0; key < keyCount; ++key) {
            const std::vector<records::Matrix16>& bones = bonesMove_ ? input.motion->bones[key] : stillBones;
            // A model without bones has one, the identity.
            const size_t boneCount = bones.empty() ? 1 : bones.size();
            const std::string at = bonesMove_ ? " in the model's motion key " + std::to_string(key) : "";
            // The bone is checked again for every motion key, since each key brings its own list
            // of bones. The negative test comes before the cast, which would turn -1 into a huge
            // index.
            if (locator.bone < 0 || static_cast<size_t>(locator.bone) >= boneCount) {
                *error = which + " is on bone " + std::to_string(locator.bone) + "; the model has " +
                         std::to_string(boneCount) + at;
                return false;
            }
            const float* bone = bones.empty() ? records::kIdentityMatrix.data()
                                              : bones[static_cast<size_t>(locator.bone)].data();
            records::Matrix16 placed;
            // The identity stands in for the model's world matrix, which keeps the pose relative
            // to the model.
            PlaceLocator(locator.local.data(), bone, records::kIdentityMatrix.data()).Store(placed.data());
            const glm::dmat4 local = GltfWorldOf(placed);
            NodeTrs trs;
            // Only moving bones need a pose that splits into translation, rotation and scale; for
            // still ones a finite matrix is enough, shear included.
            if (!Finite(local) || (bonesMove_ && !DecomposeTrs(local, &trs))) {
                *error = which + at +
                         " is placed by a matrix a glTF animation cannot hold (not finite, or its "
                         "axes flat or sheared)";
                return false;
            }
            node.local.push_back(local);
        }
        locators_.push_back(std::move(node));
    }
    return true;
}

// Says whether going from one model key to another moves the camera's lift. A model that only
// slides keeps its lift, while one that tilts changes it. The early return also keeps the indices
// off `lifts_` when the world is still, as it then has one entry whatever the motion's key count.
bool Shot::LiftChanges(size_t from, size_t to) const {
    if (!worldMoves_ || from == to) {
        return false;
    }
    // Told apart as the floats that carry them.
    for (int axis = 0; axis < 3; ++axis) {
        if (static_cast<float>(lifts_[from][axis]) != static_cast<float>(lifts_[to][axis])) {
            return true;
        }
    }
    return false;
}

// Calls `take` for each sample in time order, and returns false as soon as `take` does. Build must
// have succeeded first.
bool Shot::EachCameraSample(const std::function<bool(const CameraSample&)>& take) const {
    const std::vector<CameraKey>& keys = *keys_;
    const uint64_t spans = keys.size() - 1;
    const uint64_t last = passes_ * spans;
    const size_t motionKeys = motionMicroseconds_.size();
    glm::dquat previous(1, 0, 0, 0);
    float lastTime = 0;
    bool any = false;
    const auto emit = [&](float time, const CameraKey& key, size_t motionKey) {
        // A float time already taken (far into a long shot): the next key carries the change.
        if (any && time <= lastTime) {
            return true;
        }
        const CameraPose pose = PoseOfKey(key);
        // The same rotation on the near side of the previous one, for players that blend linearly.
        const glm::dquat rotation = glm::dot(previous, pose.rotation) < 0 ? -pose.rotation : pose.rotation;
        previous = rotation;
        CameraSample sample{time, pose.position + LiftOf(motionKey), rotation, glm::dvec3(0.0)};
        sample.eye = glm::dvec3(WorldOf(motionKey) * glm::dvec4(sample.translation, 1.0));
        lastTime = time;
        any = true;
        return take(sample);
    };
    // A jump is written as two samples: the old state on the float just below the time, and the
    // new state on the time itself. A linear player then crosses it within one float step.
    const auto place = [&](float time, const CameraKey& before, size_t beforeKey, const CameraKey& after,
                           size_t afterKey, bool jumps) {
        return (!jumps ||
                emit(std::nextafter(time, -std::numeric_limits<float>::infinity()), before, beforeKey)) &&
               emit(time, after, afterKey);
    };

    // `shown` is the model key in force and `next` the first one not yet reached; both only move
    // forward, so the two key lists are merged in one walk.
    size_t shown = 0;
    size_t next = 1;
    for (uint64_t index = 0; index <= last; ++index) {
        const double keyUs = CameraKeyMicroseconds(index);
        // Model keys between the last camera key and this one: the camera is where the rig's blend
        // has it then.
        while (next < motionKeys &&
               static_cast<double>(motionMicroseconds_[next]) < keyUs - kSameTimeMicroseconds) {
            if (LiftChanges(shown, next)) {
                const uint64_t from = index - 1;
                const double us = static_cast<double>(motionMicroseconds_[next]);
                const double fromUs = CameraKeyMicroseconds(from);
                // `from % spans` is at most `spans - 1`, so `segment + 1` stays within the track,
                // in later passes too.
                const size_t segment = static_cast<size_t>(from % spans);
                const CameraKey blended = BlendKeys(keys[segment], keys[segment + 1],
                                                    static_cast<float>((us - fromUs) / (keyUs - fromUs)));
                if (!place(motionTimes_[next], blended, shown, blended, next, true)) {
                    return false;
                }
            }
            shown = next++;
        }
        // A model key within half a microsecond of the camera key takes effect on it. `shown`
        // keeps the old key until the sample is placed, so that a jump can still show the lift
        // before it.
        size_t now = shown;
        while (next < motionKeys &&
               static_cast<double>(motionMicroseconds_[next]) <= keyUs + kSameTimeMicroseconds) {
            now = next++;
        }
        // A pass ends on the last key and the next starts on the first, at the same time.
        const size_t inPass = static_cast<size_t>(index % spans);
        // With 30 spans and 2 passes, index 30 gives the last key and then the first, while index
        // 60 gives the last key alone, so the animation ends there and does not snap back to the
        // start.
        const bool passStarts = index > 0 && index < last && inPass == 0;
        const CameraKey& after = index == last ? keys.back() : keys[inPass];
        const CameraKey& before = passStarts ? keys.back() : after;
        if (!place(static_cast<float>(KeySeconds(static_cast<double>(index))), before, shown, after, now,
                   passStarts || LiftChanges(shown, now))) {
            return false;
        }
        shown = now;
    }
    return true;
}

}  // namespace gltf
