// The temporaries of outputs still being written, kept where a signal handler can reach them:
// on SIGINT or SIGTERM each is unlinked before the program dies, so an interrupted run leaves
// none behind. Only unlink() and atomics are touched in the handler.
#pragma once

#include <string>

namespace tools {

// A slot for the name, or -1 when every slot is taken (the temporary is then still removed on
// failure, only not on a signal). Installs the handlers once, unless the program has its own.
int RegisterTemporary(const std::string& name);
void UnregisterTemporary(int slot);

}  // namespace tools
