/*
 * Decides by text alone whether a track name may be loaded, and joins an accepted name to the
 * folder and the extension. WriteTrackPath checks no length itself, so the caller must size the
 * buffer.
 */
#include "rules/track_name.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsTrackNameAccepted(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    if (length > kLongestTrackName) {
        return false;
    }
    // A leading separator is a rooted path; a letter and a colon name a drive.
    if (IsSeparator(name[0]) || (IsAsciiLetter(name[0]) && name[1] == ':')) {
        return false;
    }
    const char* component = name;
    for (const char* cursor = name;; ++cursor) {
        if (*cursor == '\0' || IsSeparator(*cursor)) {
            // Only a component of exactly two dots is refused: "a/../b" fails, while "a..b" and
            // "..." pass. The terminator ends the last component, so a trailing ".." is caught
            // too.
            if (cursor - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*cursor == '\0') {
                return true;
            }
            component = cursor + 1;
        }
    }
}

void WriteTrackPath(const char* name, size_t nameLength, char* path) {
    std::memcpy(path, kTrackFolder, kTrackFolderLength);
    std::memcpy(path + kTrackFolderLength, name, nameLength);
    // The sizeof counts the terminator, so this copy also ends the path.
    std::memcpy(path + kTrackFolderLength + nameLength, kTrackExtension, sizeof(kTrackExtension));
}
