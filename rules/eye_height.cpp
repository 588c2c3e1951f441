/*
 * Looks up the eye height for an action type and the action type for an eye height, both from one
 * table, where the first match wins.
 */
#include "rules/eye_height.h"

#include "rules/ascii_case.h"

float EyeHeightOfAction(const char* actionType) {
    if (actionType == nullptr) {
        return kDefaultEyeHeight;
    }
    for (const ActionEyeHeight& entry : kActionEyeHeights) {
        if (EqualIgnoringAsciiCase(actionType, entry.actionType)) {
            return entry.eyeHeight;
        }
    }
    return kDefaultEyeHeight;
}

bool ActionOfEyeHeight(float eyeHeight, const char** actionType) {
    // Heights compare exactly, so a computed height that is off by one bit finds nothing.
    for (const ActionEyeHeight& entry : kActionEyeHeights) {
        if (entry.eyeHeight == eyeHeight) {
            *actionType = entry.actionType;
            return true;
        }
    }
    *actionType = nullptr;
    return eyeHeight == kDefaultEyeHeight;
}
