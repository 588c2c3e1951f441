#include "apps/shotrig_play_serve.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "apps/exit_codes.h"
#include "apps/program_messages.h"
#include "platform/stop_requests.h"

namespace {

// Often enough that a saved file shows within a few tenths of a second, rarely enough to cost nothing.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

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

    while (!platform::StopRequested()) {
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
    platform::CatchStopRequests();
    const int code = Loop(request);
    if (code == kExitOk) {
        PrintNote(std::cerr, kShotrigPlayProgram, "stopped");
    }
    platform::MarkStopped();
    return code;
}
