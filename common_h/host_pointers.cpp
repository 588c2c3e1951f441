/*
 * Defines the two shared host pointers, null until they are stored.
 */
#include "common_h/host_pointers.h"

EngineCore* CorePointer = nullptr;
SystemInterface* SystemPointer = nullptr;
