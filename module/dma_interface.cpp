/*
 * Hands the host the descriptors that linked themselves at load, after keeping its pointers.
 */
#include "module/dma_interface.h"

#include "common_h/host_pointers.h"
#include "module/class_descriptor_base.h"

extern "C" ClassDescriptor* HOST_CDECL DMAInterface(EngineCore* core, SystemInterface* system) {
    CorePointer = core;
    SystemPointer = system;
    return ClassListHead;
}
