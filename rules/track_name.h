// Which track names the host loads and where it finds them: kTrackFolder + name + kTrackExtension
// in its file space, a path of at most kTrackPathCapacity bytes with its terminator.
#pragma once

#include <cstddef>

#include "rules/shotrig_api.h"

constexpr size_t kTrackPathCapacity = 256;
constexpr size_t kTrackFolderLength = sizeof(kTrackFolder) - 1;
constexpr size_t kTrackExtensionLength = sizeof(kTrackExtension) - 1;
constexpr size_t kLongestTrackName = kTrackPathCapacity - 1 - kTrackFolderLength - kTrackExtensionLength;
static_assert(kLongestTrackName == 232, "the longest track name fills the path buffer");

// True when the path of `name` stays inside the track folder and fits: no rooted path, no
// drive, no ".." component; `\` and `/` both separate. A null name is refused.
bool IsTrackNameAccepted(const char* name);

// The length of the path of a name of `nameLength` bytes, without the terminator.
constexpr size_t TrackPathLength(size_t nameLength) {
    return kTrackFolderLength + nameLength + kTrackExtensionLength;
}

// Writes the path of the `nameLength` bytes at `name`, and a terminator, to `path`, which holds
// TrackPathLength(nameLength) + 1 bytes.
void WriteTrackPath(const char* name, size_t nameLength, char* path);
