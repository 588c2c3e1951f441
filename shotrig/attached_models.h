// The two models the module keeps on the followed model's locators, shared by every rig.
#pragma once

#include <cstdint>

#include "common_h/entity.h"

// Entry 0 stands on "fall", entry 1 on "sabel". Made once per loaded module, never deleted.
extern EntityId attachedModelIds[2];
extern bool attachedModelsCreated;
