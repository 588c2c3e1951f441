// Control keys: the few keys an artist edits over a track's 15 keys a second, and the one rule
// that turns them into the keys the module plays.
//
// A control key stands at a whole key step (1/15 s) of the track, counted from its first key, so
// that every control key is one of the track's own keys and is played exactly as given. Between
// control keys each of the six numbers follows a cubic Hermite curve. The slope at a control key
// is the Catmull-Rom one (the neighbours' difference over their distance), limited as
// Fritsch and Carlson limit it: zero where the control key is a peak or a valley of that number,
// and at most three times the gentler neighbouring slope. So each span stays between the values of
// its two control keys (no overshoot, and a run of rising keys rises throughout), and the first
// and last control keys are reached with zero slope: the shot eases in and out.
//
// Angles take the short way round: from one control key to the next an angle turns by the
// difference brought within half a turn, so a yaw from 179 to -179 degrees turns 2 degrees. A
// span's keys are counted from its first control key, so each control key keeps its own value and
// the stored angle may step by a whole turn there, which the module's blend crosses the short way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/camera_key.h"

struct ControlKey {
    uint32_t step;
    CameraKey key;
};

// The control keys of a track of `keyCount` keys for these times, in seconds from its first key:
// each at the key nearest its time, within the track, rising, each once, always with the first and
// the last key. Times that are not finite are passed over.
std::vector<uint32_t> ControlStepsAt(const std::vector<double>& seconds, uint32_t keyCount);

// The keys from the first control key's step to the last's, one a step: key i is at step
// controls[0].step + i. False, leaving `keys` empty, when the steps do not rise strictly.
bool BakeControlKeys(const std::vector<ControlKey>& controls, std::vector<CameraKey>* keys);

// How much of an edit reaches a key `distance` steps from the edited one: 1 there, 0 at `radius`
// and beyond, smoothstep between (one half at radius / 2), so the moved keys meet the still ones
// without a kink. A radius of 0 or less moves the edited key alone.
double FalloffWeight(double distance, double radius);

// `to` less `from`: positions as they are, angles the short way round.
CameraKey KeyChange(const CameraKey& from, const CameraKey& to);

// Key `at` becomes `to`; the keys before it within `before` steps, and after it within `after`,
// move by the same change times FalloffWeight of their distance (against `before` or `after`).
void MoveKey(std::vector<CameraKey>* keys, size_t at, const CameraKey& to, double before, double after);

// Key `at` becomes `to` and its neighbours within `radius` follow it smoothly.
inline void MoveKeyWithFalloff(std::vector<CameraKey>* keys, size_t at, const CameraKey& to, double radius) {
    MoveKey(keys, at, to, radius, radius);
}

// Control key `which` of `steps` (rising, each a key of `keys`) becomes `to`; the keys between
// its neighbouring control keys move as the bake of the change would move them: the change eased
// in from the neighbour before and out to the neighbour after, which stay where they are with the
// rest of the track. False, changing nothing, when the steps do not rise or leave the track.
bool MoveControlKey(std::vector<CameraKey>* keys, const std::vector<uint32_t>& steps, size_t which,
                    const CameraKey& to);

// The keys from control key `first` to control key `last` (indices into `steps`) baked again
// from the control keys, which take their values from `keys`: after a control key between them
// was removed, the span follows the curve of those that are left. False, changing nothing, when
// the steps do not rise or leave the track, or `first` is not before `last`.
bool RebakeBetween(std::vector<CameraKey>* keys, const std::vector<uint32_t>& steps, size_t first,
                   size_t last);
