// How far the rig lifts the eye above the followed model's origin for the character's action
// type: one table, matched as the host matches names (ASCII letters folded), in table order.
// The module places its camera with it, and the tools take the same height off or put it on.
#pragma once

#include "rules/shotrig_api.h"

struct ActionEyeHeight {
    const char* actionType;
    float eyeHeight;
};

constexpr ActionEyeHeight kActionEyeHeights[] = {{kSittingAction, 1.2f}, {kLowEyeAction, 1.0f}};
// Any other action type, the empty one, or none at all.
constexpr float kDefaultEyeHeight = 1.5f;

// `actionType` may be null: the character has no action.
float EyeHeightOfAction(const char* actionType);

// The action type whose eye height is `eyeHeight`: null for the default height, and false when
// no action type gives it.
bool ActionOfEyeHeight(float eyeHeight, const char** actionType);
