// The keys a page sends to the live preview: {"keys": [[x, y, z, ax, ay, az], ...]}. Read strictly,
// since every key is played by the module and may be written to a track file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <vector>

#include "rules/camera_key.h"
#include "serve/key_edit.h"

namespace live {

// The most keys an edited track may hold: over an hour and a half at 15 keys a second. A page
// that sends more is refused before its body is read.
constexpr size_t kMostEditedKeys = 100000;
// The longest body of that many keys: six numbers of at most 24 characters and their separators.
constexpr size_t kMostBodyBytes = kMostEditedKeys * 6 * 26 + 4096;

// A point the page names, in the host's world and in double: the glTF side's vector, so the
// placement meets the tools' conversions without a copy.
using Point = glm::dvec3;

// Where the page wants one key's camera, in the host's world: its eye, and, to turn it too, the
// point it looks at and its up. The server finds the key through the tools' own conversions.
struct Placement {
    size_t key = 0;
    Point eye{};
    std::optional<Point> target;
    std::optional<Point> up;
};

struct KeyBody {
    std::vector<CameraKey> keys;
    std::optional<Placement> place;
    // For a save: the version of the track the page's keys were loaded from ("version" of the
    // state's track), and whether to save over a track that changed since.
    std::optional<std::string> base;
    bool overwrite = false;
    // How the edit of one key reaches the others, for a play.
    KeyEdit edit;
    // For a play: the "rows_id" of the rows the page holds, so that the reply needs to carry only
    // the rows that differ from them.
    std::optional<uint64_t> rowsBase;
    // Set by the server, not read from the body: the reply carries its rows as a block
    // (tools/formats/row_block.h), since the request accepts application/octet-stream.
    bool blockReply = false;
};

// False with a reason a person can act on: the JSON's fault, the key and the field.
bool ParseKeyBody(const std::string& body, size_t mostKeys, KeyBody* read, std::string* error);

// The keys as the body above and as the page reads them: nine significant digits, which read back
// as the same floats.
std::string KeysJson(const std::vector<CameraKey>& keys);

}  // namespace live
