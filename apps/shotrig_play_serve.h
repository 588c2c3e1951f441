// shotrig-play --serve: the live preview. Serves the preview page on a loopback port, re-plays the
// scene whenever its files change and sends the new rows to every open page, and plays, saves and
// exports the keys a page edits.
#pragma once

#include <functional>
#include <string>

#include "serve/live_session.h"

struct ServeRequest {
    live::SessionSetup session;
    // Where to listen: a loopback address unless the user named another.
    std::string listen = "127.0.0.1";
    int port = 0;
};

// Runs until Ctrl-C (or SIGTERM); the exit status.
int ServeScene(ServeRequest request);
