// The temporaries of outputs still being written, kept where a signal handler can reach them:
// on a signal that would end the program (SIGINT, SIGTERM and, outside Windows, SIGHUP, SIGQUIT,
// SIGXFSZ, SIGPIPE) each is unlinked, then the signal is raised again with its default action, so
// an interrupted run leaves none behind and its exit status still names the signal. Only unlink()
// and atomics are touched in the handler.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

// A slot for the name, or -1 when every slot is taken (the temporary is then still removed on
// failure, only not on a signal). Installs the handlers once, unless the program has its own.
int RegisterTemporary(const std::string& name);
void UnregisterTemporary(int slot);

// Holds those signals back for its lifetime, with the handlers installed first: a temporary made
// and registered within it cannot be left by a signal that came between the two, which is then
// delivered at its end. On Windows nothing is held (the console's signals come on a thread of
// their own).
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

}  // namespace platform
