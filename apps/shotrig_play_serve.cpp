#include "apps/shotrig_play_serve.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "apps/exit_codes.h"
#include "tools/text_escape.h"

namespace {

// Often enough that a saved file shows within a few tenths of a second, rarely enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) { stopRequested = true; }

void Say(const std::string& text) { std::cerr << "shotrig-play: " << tools::TerminalText(text) << "\n"; }

}  // namespace

int ServeScene(ServeRequest request) {
    // Set before any output file registers its own handler, so that Ctrl-C ends the loop below and
    // every temporary is removed on the way out.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    if (!live::IsLoopback(request.listen)) {
        Say("warning: listening on " + request.listen +
            ", not on a loopback address: other machines that reach it see the preview");
    }
    live::LiveSession session(request.session);
    session.Reload();

    live::Handlers handlers;
    handlers.page = [&](const std::string& link) { return session.PageHtml(link); };
    handlers.state = [&] { return session.StateJson(); };
    handlers.play = [&](const live::KeyBody& body) { return session.PlayKeys(body); };
    handlers.save = [&](const std::vector<CameraKey>& keys) { return session.SaveKeys(keys); };
    handlers.exportGlb = [&](const std::vector<CameraKey>& keys) { return session.ExportGlb(keys); };
    live::ServerOptions options;
    options.address = request.listen;
    options.port = request.port;
    live::LiveServer server(options, handlers);
    std::string error;
    if (!server.Start(&error)) {
        Say(error);
        return kExitIoFailure;
    }
    server.Publish(session.StateJson());
    // On stdout alone, for whatever starts this program and opens the page.
    std::cout << "Live preview: " << server.origin() << "/" << std::endl;
    Say("serving the live preview at " + server.origin() + "/ (Ctrl-C ends)");
    for (const std::string& path : session.watched()) {
        Say("watching " + path);
    }

    while (!stopRequested) {
        std::this_thread::sleep_for(kPollInterval);
        if (session.Poll()) {
            server.Publish(session.StateJson());
        }
    }
    server.Stop();
    Say("stopped");
    return kExitOk;
}
