/*
 * Turns the JSON body of a page's request into camera keys, and camera keys back into JSON.
 * ParseKeyBody goes through the body in a fixed order (keys, place, base, overwrite) and stops at
 * the first problem with a text that names the spot. It gathers its results in locals and fills
 * `out` only when the whole body has passed, so a refused body leaves `out` as it was. KeysJson
 * writes the six numbers of a key in the order that ParseKeyBody reads them.
 */
#include "apps/serve/key_body.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "tools/float_text.h"

namespace live {

namespace {

// Same order as the numbers in a key's array, since errors look the name up by index: text in
// place 3 of the first key gives "key 0, ax: not a number".
constexpr const char* kFieldNames[] = {"x", "y", "z", "ax", "ay", "az"};

// JSON has no NaN or infinity: such a key, read from a track on disk, goes to the page as null.
std::string Number(float value) {
    if (value == 0.0f && std::signbit(value)) {
        // "-0" reads back as the integer 0; "-0.0" keeps the sign.
        return "-0.0";
    }
    std::string text;
    tools::AppendJsonFloatText(value, &text);
    return text;
}

}  // namespace

bool ParseKeyBody(const std::string& body, size_t mostKeys, KeyBody* out, std::string* error) {
    // No exceptions: a body that is not JSON is an answer, not a fault.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) {
        *error = "the body is not JSON";
        return false;
    }
    // contains must come before json["keys"]: on a const value, operator[] requires the member to
    // exist.
    if (!json.is_object() || !json.contains("keys") || !json["keys"].is_array()) {
        *error = "the body must be an object with an array \"keys\"";
        return false;
    }
    const nlohmann::json& list = json["keys"];
    if (list.empty()) {
        *error = "a track needs at least one key";
        return false;
    }
    if (list.size() > mostKeys) {
        *error = "at most " + std::to_string(mostKeys) + " keys, not " + std::to_string(list.size());
        return false;
    }
    std::vector<CameraKey> read;
    read.reserve(list.size());
    for (size_t index = 0; index < list.size(); ++index) {
        const nlohmann::json& entry = list[index];
        const std::string where = "key " + std::to_string(index);
        if (!entry.is_array() || entry.size() != 6) {
            *error = where + ": expected six numbers (x, y, z, ax, ay, az)";
            return false;
        }
        float fields[6];
        for (size_t field = 0; field < 6; ++field) {
            const nlohmann::json& value = entry[field];
            if (!value.is_number()) {
                *error = where + ", " + kFieldNames[field] + ": not a number";
                return false;
            }
            // The range is checked on the double, because converting a value beyond the float's
            // range is undefined: 1e39 is refused here, the largest float being about 3.4e38.
            const double number = value.get<double>();
            if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
                *error = where + ", " + kFieldNames[field] + ": does not fit a 32-bit float";
                return false;
            }
            // 1e-50 becomes 0.0f here and is refused below, while a given 0 or -0.0 passes.
            fields[field] = static_cast<float>(number);
            // A value the float cannot tell from zero would be written as one it was not given.
            if (fields[field] == 0.0f && number != 0.0) {
                *error = where + ", " + kFieldNames[field] + ": rounds to zero as a 32-bit float";
                return false;
            }
        }
        read.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    std::optional<Placement> place;
    if (json.contains("place")) {
        // The parser marks whole numbers without a minus sign as unsigned, so -1 and 1.0 are
        // refused as the index; with three keys the last one taken is 2. A null place is refused
        // too, not read as absent.
        const nlohmann::json& given = json["place"];
        if (!given.is_object() || !given.contains("key") || !given["key"].is_number_unsigned() ||
            given["key"].get<uint64_t>() >= read.size()) {
            *error = "place: needs \"key\", the index of one of the keys";
            return false;
        }
        place.emplace();
        place->key = given["key"].get<size_t>();
        // The caller checks that `name` is present, as `given` is const. A failure may leave the
        // point half filled, which does not matter: `place` is then dropped.
        const auto point = [&](const char* name, Point* value) {
            const nlohmann::json& entry = given[name];
            if (!entry.is_array() || entry.size() != 3) {
                *error = std::string("place, ") + name + ": expected three numbers";
                return false;
            }
            for (glm::length_t axis = 0; axis < 3; ++axis) {
                if (!entry[axis].is_number() || !std::isfinite(entry[axis].get<double>()) ||
                    std::fabs(entry[axis].get<double>()) > std::numeric_limits<float>::max()) {
                    *error = std::string("place, ") + name + ": expected three finite numbers";
                    return false;
                }
                (*value)[axis] = entry[axis].get<double>();
            }
            return true;
        };
        // When eye is there but malformed, point has already written the reason, and the ternary
        // keeps it.
        if (!given.contains("eye") || !point("eye", &place->eye)) {
            *error = given.contains("eye") ? *error : "place: needs \"eye\"";
            return false;
        }
        if (given.contains("target") != given.contains("up")) {
            *error = "place: \"target\" and \"up\" go together";
            return false;
        }
        if (given.contains("target")) {
            place->target.emplace();
            place->up.emplace();
            if (!point("target", &*place->target) || !point("up", &*place->up)) {
                return false;
            }
        }
    }
    // Stays empty when the body has no base, so a handler can tell that from a version that is an
    // empty text.
    std::optional<std::string> base;
    if (json.contains("base")) {
        if (!json["base"].is_string()) {
            *error = "base: the track's version, as the state gives it";
            return false;
        }
        base = json["base"].get<std::string>();
    }
    if (json.contains("overwrite") && !json["overwrite"].is_boolean()) {
        *error = "overwrite: true or false";
        return false;
    }
    out->keys = std::move(read);
    out->place = place;
    out->base = base;
    // A body without overwrite counts as false.
    out->overwrite = json.contains("overwrite") && json["overwrite"].get<bool>();
    return true;
}

// No keys give "[]". A key with a NaN is written with null, which ParseKeyBody would refuse as not
// a number.
std::string KeysJson(const std::vector<CameraKey>& keys) {
    std::string text = "[";
    for (size_t index = 0; index < keys.size(); ++index) {
        const CameraKey& key = keys[index];
        text += index != 0 ? "," : "";
        text += "[" + Number(key.x) + "," + Number(key.y) + "," + Number(key.z) + "," + Number(key.ax) + "," +
                Number(key.ay) + "," + Number(key.az) + "]";
    }
    return text + "]";
}

}  // namespace live
