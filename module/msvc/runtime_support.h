// The start-up support shared by the module's entry and a program's entry in this leg.
#pragma once

// Runs the constructors of the globals, in the order the linker placed them.
void RunGlobalInitializers();
