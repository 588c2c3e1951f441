#include "apps/shotrig_play_serve.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "apps/exit_codes.h"
#include "apps/program_messages.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

// Often enough that a saved file shows within a few tenths of a second, rarely enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

std::atomic<bool> stopRequested{false};
std::atomic<bool> stopped{false};

extern "C" void RequestStop(int) { stopRequested = true; }

#if defined(_WIN32)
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

// The session and the server, until a stop is asked for; both gone, their temporaries with them,
// when this returns.
int Loop(const ServeRequest& request) {
    if (!live::IsLoopback(request.listen)) {
        PrintWarning(std::cerr, kShotrigPlayProgram,
                     "listening on " + request.listen +
                         ", not on a loopback address: other machines that reach it see the preview");
    }
    live::LiveSession session(request.session);
    session.Reload();

    live::Handlers handlers;
    handlers.page = [&](const std::string& link) { return session.PageHtml(link); };
    handlers.state = [&] { return session.StateJson(); };
    handlers.stateBlock = [&] { return session.StateBlock(); };
    handlers.play = [&](const live::KeyBody& body) { return session.PlayKeys(body); };
    handlers.save = [&](const live::KeyBody& body) { return session.SaveKeys(body); };
    handlers.exportGlb = [&](const std::vector<CameraKey>& keys) { return session.ExportGlb(keys); };
    live::ServerOptions options;
    options.address = request.listen;
    options.port = request.port;
    live::LiveServer server(options, handlers);
    std::string error;
    if (!server.Start(&error)) {
        PrintError(std::cerr, kShotrigPlayProgram, error);
        return kExitIoFailure;
    }
    server.Publish(session.StateEvent());
    // The address carries the token, which only whoever reads this program's output learns: the
    // page it opens keeps it in a cookie. On stdout for whatever starts this program and opens the
    // page, and told to the user.
    const std::string address = server.origin() + "/?token=" + server.token();
    std::cout << "Live preview: " << address << std::endl;
    PrintNote(std::cerr, kShotrigPlayProgram,
              "serving the live preview at " + address +
                  " (open that address: it carries this run's token; Ctrl-C ends)");
    for (const std::string& path : session.watched()) {
        PrintNote(std::cerr, kShotrigPlayProgram, "watching " + path);
    }

    while (!stopRequested) {
        std::this_thread::sleep_for(kPollInterval);
        if (session.Poll()) {
            server.Publish(session.StateEvent());
        }
    }
    server.Stop();
    return kExitOk;
}

}  // namespace

int ServeScene(ServeRequest request) {
    // Set before any output file registers its own handler, so that Ctrl-C ends the loop and
    // every temporary is removed on the way out.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
#if !defined(_WIN32)
    // A closed terminal and Ctrl-\ end it as cleanly, temporaries removed.
    std::signal(SIGHUP, RequestStop);
    std::signal(SIGQUIT, RequestStop);
#endif
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#endif
    const int code = Loop(request);
    if (code == kExitOk) {
        PrintNote(std::cerr, kShotrigPlayProgram, "stopped");
    }
    stopped = true;
    return code;
}
