/*
 * Turns the "spread" and "rebake" members of a request into a KeyEdit, then carries that edit out
 * on a track. ReadKeyEdit checks shapes and ranges against the key count; ApplyKeyEdit works on a
 * copy, spread before rebake, and replaces the caller's keys only once every step has succeeded.
 * The moves themselves are left to the rules' bake functions. A failure comes back as false with a
 * reason in `error`.
 */
#include "serve/key_edit.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "rules/bake.h"
#include "rules/track_limits.h"
#include "serve/key_edit_read.h"

namespace live {

namespace {

using nlohmann::json;

// Past this, a falloff reaches further than any track the page edits.
constexpr double kMostRadius = 1e7;

bool Fail(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

// Takes only whole numbers of 0 or more: -1 and 2.0 are both refused. The bound is tested on 64
// bits, before the cast to size_t could shorten the value.
bool Index(const json& value, size_t below, size_t* index) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() >= below) {
        return false;
    }
    *index = static_cast<size_t>(value.get<uint64_t>());
    return true;
}

// Rising key indices within the track, at least two of them.
bool Controls(const json& member, const char* where, size_t keyCount, std::vector<uint32_t>* steps,
              std::string* error) {
    const std::string what = std::string(where) + ", controls: ";
    if (!member.is_array() || member.size() < 2) {
        return Fail(error, what + "at least two key indices, rising");
    }
    steps->clear();
    for (const json& value : member) {
        size_t step = 0;
        if (!Index(value, keyCount, &step)) {
            return Fail(error, what + "each an index of one of the " + std::to_string(keyCount) + " keys");
        }
        // Strictly rising, so a repeat is refused too: [0, 5, 5] fails at its third entry.
        if (!steps->empty() && step <= steps->back()) {
            return Fail(error, what + "the indices must rise");
        }
        steps->push_back(static_cast<uint32_t>(step));
    }
    return true;
}

bool ReadSpread(const json& member, size_t keyCount, KeySpread* spread, std::string* error) {
    if (!member.is_object()) {
        return Fail(error, "spread: an object with \"key\" and \"from\"");
    }
    // Reading a missing member of a const json is undefined, so contains() has to come first, here
    // and below.
    if (!member.contains("key") || !Index(member["key"], keyCount, &spread->key)) {
        return Fail(error, "spread: needs \"key\", the index of one of the keys");
    }
    const json* from = member.contains("from") ? &member["from"] : nullptr;
    if (from == nullptr || !from->is_array() || from->size() != 6) {
        return Fail(error, "spread, from: expected six numbers (x, y, z, ax, ay, az)");
    }
    // In the order of the six numbers in "from", since the loop pairs them by position.
    float* fields[] = {&spread->from.x,  &spread->from.y,  &spread->from.z,
                       &spread->from.ax, &spread->from.ay, &spread->from.az};
    for (size_t field = 0; field < 6; ++field) {
        const json& value = (*from)[field];
        // Tested after narrowing to float: 1e39 is finite as a double but past what a float holds.
        if (!value.is_number() || !std::isfinite(static_cast<float>(value.get<double>()))) {
            return Fail(error, "spread, from: expected six numbers that fit a 32-bit float");
        }
        *fields[field] = static_cast<float>(value.get<double>());
    }
    // Without "controls" the list stays empty, and ApplyKeyEdit then takes the falloff path.
    if (member.contains("controls") &&
        !Controls(member["controls"], kSpread, keyCount, &spread->controls, error)) {
        return false;
    }
    if (member.contains("radius")) {
        const json& radius = member["radius"];
        if (!radius.is_number() || !(radius.get<double>() >= 0) || radius.get<double>() > kMostRadius) {
            return Fail(error, "spread, radius: a number of keys, 0 or more");
        }
        spread->radius = radius.get<double>();
    }
    return true;
}

bool ReadRebake(const json& member, size_t keyCount, KeyRebake* rebake, std::string* error) {
    if (!member.is_object() || !member.contains("controls")) {
        return Fail(error, "rebake: an object with \"controls\" and \"between\"");
    }
    if (!Controls(member["controls"], kRebake, keyCount, &rebake->controls, error)) {
        return false;
    }
    // Positions in `controls`, not key indices: with controls [0, 10, 25, 40], [1, 2] means keys
    // 10 to 25. The controls must be read first, since their count is the bound.
    const json* between = member.contains("between") ? &member["between"] : nullptr;
    const size_t count = rebake->controls.size();
    if (between == nullptr || !between->is_array() || between->size() != 2 ||
        !Index((*between)[0], count, &rebake->first) || !Index((*between)[1], count, &rebake->last) ||
        rebake->first >= rebake->last) {
        return Fail(error, "rebake, between: two indices into controls, the first before the second");
    }
    return true;
}

}  // namespace

// A member that is absent leaves its optional empty, and ApplyKeyEdit skips it. After false the
// edit may be half filled and must not be applied.
bool ReadKeyEdit(const json& members, size_t keyCount, KeyEdit* edit, std::string* error) {
    *edit = KeyEdit{};
    if (members.contains(kSpread)) {
        edit->spread.emplace();
        if (!ReadSpread(members[kSpread], keyCount, &*edit->spread, error)) {
            return false;
        }
    }
    if (members.contains(kRebake)) {
        edit->rebake.emplace();
        if (!ReadRebake(members[kRebake], keyCount, &*edit->rebake, error)) {
            return false;
        }
    }
    return true;
}

bool ApplyKeyEdit(const KeyEdit& edit, std::vector<CameraKey>* keys, std::string* error) {
    std::vector<CameraKey> edited = *keys;
    if (edit.spread) {
        const KeySpread& spread = *edit.spread;
        if (spread.key >= edited.size()) {
            return Fail(error, "spread: needs \"key\", the index of one of the keys");
        }
        // The keys arrive with this one already at its new place. That is kept as the destination
        // and the old key put back, so the move starts from the track as it was before the edit.
        const CameraKey to = edited[spread.key];
        edited[spread.key] = spread.from;
        const auto control = std::find(spread.controls.begin(), spread.controls.end(), spread.key);
        if (control != spread.controls.end()) {
            // MoveControlKey is given the key's position in the list: key 10 in [0, 10, 25] is
            // passed as 1.
            if (!MoveControlKey(&edited, spread.controls,
                                static_cast<size_t>(control - spread.controls.begin()), to)) {
                return Fail(error, "spread, controls: each an index of one of the keys, rising");
            }
        } else {
            MoveKeyWithFalloff(&edited, spread.key, to, spread.radius);
        }
    }
    // After the spread, so the rebake works on the moved keys.
    if (edit.rebake &&
        !RebakeBetween(&edited, edit.rebake->controls, edit.rebake->first, edit.rebake->last)) {
        return Fail(error, "rebake: the controls must rise within the keys");
    }
    // Finite input can still overflow when moved or rebaked, so the result is scanned as one run
    // of floats before it replaces the caller's keys.
    if (HoldsNonFinite(edited.data(), edited.size() * (kCameraKeySize / sizeof(float)))) {
        return Fail(error, "the edit moves a key past what a 32-bit float holds");
    }
    *keys = std::move(edited);
    return true;
}

}  // namespace live
