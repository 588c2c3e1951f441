// The rig's public names: what a host, a tool or a test needs to drive a "Shotrig" and read
// its tracks. Nothing here depends on the module's internals.
#pragma once

#include <cstdint>

constexpr char kShotrigClassName[] = "Shotrig";

// Messages to a rig: the code is the first field.
// 0: the model's EntityId, then the character's EntityId.
constexpr int32_t kBindMessageCode = 0;
// 1: a track name, read into a buffer of kTrackNameCapacity bytes.
constexpr int32_t kLoadTrackMessageCode = 1;
constexpr uint32_t kTrackNameCapacity = 256;

// Where a track named N lives in the host's file space: kTrackFolder + N + kTrackExtension.
constexpr char kTrackFolder[] = "resource\\animation\\";
constexpr char kTrackExtension[] = ".cam";

// A frame's length where nobody gives one: about 30 frames a second, as the host runs.
constexpr uint32_t kDefaultFrameMs = 33;

// Layer priorities: the rig in "execute", the attached models in "execute" and "realize".
constexpr uint32_t kShotrigExecutePriority = 2;
constexpr uint32_t kAttachedModelPriority = 100;

// The character's action types ("act.type") the rig knows; shotrig/eye_height.h has the eye
// height of each. "gov" is the host's word; all the rig knows of it is its eye, the lowest.
constexpr char kSittingAction[] = "sit";
constexpr char kLowEyeAction[] = "gov";

// The texts of the fatal raises of Init; the double quotes are part of them.
constexpr char kNoRenderServiceMessage[] = "\"No service: dx8render\"";
constexpr char kNoCollideServiceMessage[] = "\"No service: collide\"";
