// The track's host path as a string, for the development host and the tools (the module, which
// allocates only through the host, writes it into its own buffer).
#pragma once

#include <string>

#include "rules/track_name.h"

inline std::string TrackHostPath(const std::string& name) {
    std::string path(TrackPathLength(name.size()) + 1, '\0');
    WriteTrackPath(name.data(), name.size(), &path[0]);
    path.pop_back();
    return path;
}

// The same path relative to the folder that holds the host's file space, with `/` between its
// parts, as the host's separators `\` and `/` both read.
inline std::string TrackFilePath(const std::string& name) {
    std::string path = TrackHostPath(name);
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}
