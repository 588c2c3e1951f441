// The module's single exported function.
#pragma once

#include <type_traits>

#include "host/dma_interface.h"
#include "host/host_abi.h"

// Stores the host's two objects and returns the head of the class list.
extern "C" SHOTRIG_EXPORT ClassDescriptor* HOST_CDECL DMAInterface(EngineCore* core, SystemInterface* system);

static_assert(std::is_same<decltype(&DMAInterface), DMAInterfaceFunction>::value,
              "the export has the signature a host calls");
