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
constexpr float kKeysPerSecond = 15.0f;

// Layer priorities: the rig in "execute", the attached models in "execute" and "realize".
constexpr uint32_t kShotrigExecutePriority = 2;
constexpr uint32_t kAttachedModelPriority = 100;

// Eye heights by the character's action type, compared with ASCII letters folded.
constexpr char kSittingAction[] = "sit";
constexpr char kGovAction[] = "gov";
constexpr float kSittingEyeHeight = 1.2f;
constexpr float kGovEyeHeight = 1.0f;
constexpr float kStandingEyeHeight = 1.5f;

// The texts of the fatal raises of Init; the double quotes are part of them.
constexpr char kNoRenderServiceMessage[] = "\"No service: dx8render\"";
constexpr char kNoCollideServiceMessage[] = "\"No service: collide\"";
