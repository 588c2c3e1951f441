// The module's single exported function.
#pragma once

#include "host/host_abi.h"

class ClassDescriptor;
class EngineCore;
class SystemInterface;

// Stores the host's two objects and returns the head of the class list.
extern "C" SHOTRIG_EXPORT ClassDescriptor* DMAInterface(EngineCore* core, SystemInterface* system);

// The signature a host looks the entry up by.
using DMAInterfaceFunction = ClassDescriptor* (*)(EngineCore*, SystemInterface*);
