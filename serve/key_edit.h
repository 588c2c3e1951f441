// How a page's edit of one key reaches the keys around it, done here with the rules' own bake so
// that the page never works out a curve of its own:
//
//   "spread": {"key": K, "from": [x, y, z, ax, ay, az], "controls": [steps...], "radius": R}
//     key K of the body's keys has been edited (or is placed by the body's "place") from `from`;
//     when K is one of the control keys (rising key indices), the keys between its neighbouring
//     control keys follow it along the eased curve; otherwise the keys within R of it follow by
//     the falloff weight (R 0, or no R: K alone).
//   "rebake": {"controls": [steps...], "between": [I, J]}
//     the keys from control key I to control key J (indices into `controls`) follow the curve of
//     the control keys, as after one between them was removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/camera_key.h"

namespace live {

struct KeySpread {
    size_t key = 0;
    CameraKey from{};
    std::vector<uint32_t> controls;
    double radius = 0;
};

struct KeyRebake {
    std::vector<uint32_t> controls;
    size_t first = 0;
    size_t last = 0;
};

struct KeyEdit {
    std::optional<KeySpread> spread;
    std::optional<KeyRebake> rebake;
};

// The edit done on `keys`, after any placement: false with a reason, the keys unchanged.
bool ApplyKeyEdit(const KeyEdit& edit, std::vector<CameraKey>* keys, std::string* error);

}  // namespace live
