// The two host objects every part of the module calls, stored by DMAInterface.
#pragma once

class EngineCore;
class SystemInterface;

extern EngineCore* CorePointer;
extern SystemInterface* SystemPointer;
