// One camtrack command: how it is registered on the command line and what it does once parsed.
// Every command, the glTF ones included, is added by a function that returns one of these.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

struct CamtrackCommand {
    CLI::App* app;
    // Runs the command when `app` was chosen; returns the exit status.
    std::function<int()> run;
};
