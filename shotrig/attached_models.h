// The two models the module keeps on the followed model's locators, shared by every rig.
#pragma once

#include <cstdint>

#include "common_h/entity.h"

constexpr char kAttachedModelClassName[] = "modelr";
constexpr char kRealizeLayerName[] = "realize";
constexpr uint32_t kAttachedModelPriority = 100;
constexpr int32_t kAttachedModelMessageCode = 20500;
constexpr char kAttachedModelMessageFormat[] = "ls";
constexpr char kFallLocatorName[] = "fall";
constexpr char kSabelLocatorName[] = "sabel";

// Entry 0 stands on "fall", entry 1 on "sabel". Made once per loaded module, never deleted.
extern EntityId attachedModelIds[2];
extern bool attachedModelsCreated;
