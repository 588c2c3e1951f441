#include "platform/stop_requests.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace platform {

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> stopped{false};

extern "C" void RequestStop(int) { stopRequested = true; }

#ifdef _WIN32
// Ctrl-C, Ctrl-Break and a closed console window all end the loop; Windows ends the program once
// this returns from a close, so it waits for the loop to have cleaned up first.
BOOL WINAPI OnConsoleEvent(DWORD) {
    stopRequested = true;
    for (int wait = 0; wait < 400 && !stopped; ++wait) {
        Sleep(10);
    }
    return TRUE;
}
#endif

}  // namespace

void CatchStopRequests() {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    // A closed terminal and Ctrl-\ end it as cleanly, temporaries removed.
    std::signal(SIGHUP, RequestStop);
    std::signal(SIGQUIT, RequestStop);
#endif
}

bool StopRequested() { return stopRequested; }

void MarkStopped() { stopped = true; }

void IgnoreBrokenPipes() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace platform
