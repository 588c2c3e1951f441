/*
 * Reads the JSON body that carries a track's keys into a KeyBody, and writes keys back as JSON.
 * ParseKeyBody runs a KeyReader over the text as a stream of events: frames_ tells which part of
 * the body is open and member_ names the value to come. An event stores a value, passes it over or
 * ends the reading with a message. While kept_ is not empty, events build a small JSON tree of an
 * edit's member instead. Checks that need the whole body follow the reading, and the edit is
 * interpreted last.
 */
#include "serve/key_body.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "serve/key_edit_read.h"
#include "tools/text/float_text.h"

namespace live {

namespace {

using nlohmann::json;

// In the order of an entry's numbers, so a frame's count names the field that is read next.
constexpr const char* kFieldNames[] = {"x", "y", "z", "ax", "ay", "az"};
// An edit's members nest this deep at most ({"spread": {"from": [...]}}), and hold a few values
// besides its list of control keys.
constexpr size_t kMostEditDepth = 3;
constexpr size_t kMostEditExtras = 64;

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

// The body read as it streams by, into the keys and nothing else: no tree of the whole body is
// made, so its memory is the keys' own, and the first fault ends the reading.
class KeyReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // `mostKeys` bounds the keys stored and, with a small allowance, the values kept for the edit.
    explicit KeyReader(size_t mostKeys) : mostKeys_(mostKeys) {}

    std::vector<CameraKey> keys;
    // Counts entries begun, including those past the limit that are not stored, so the message
    // about too many keys can give the real number.
    size_t keyCount = 0;
    bool hasKeys = false;
    bool hasPlace = false, placeHasKey = false, placeKeyValid = false;
    uint64_t placeKey = 0;
    Placement place;
    // Indexed like Frame::point: 0 is the eye, 1 the target and 2 the up.
    bool placeHas[3] = {false, false, false};
    std::optional<std::string> base;
    bool overwrite = false;
    // The edit's members, as sent.
    json edit = json::object();
    std::optional<uint64_t> rowsBase;
    std::string error;
    // Set only by the parser's own errors, which tells text that is not JSON from a body this
    // reader refused.
    bool syntax = false;

    bool null() override { return kept_.empty() ? Scalar(Kind::kOther) : Keep(nullptr); }
    bool boolean(bool value) override {
        if (!kept_.empty()) {
            return Keep(value);
        }
        // Only a member of the body itself counts; an "overwrite" inside "place" or an unknown
        // object is treated as any other scalar.
        if (Top() == Where::kMembers && member_ == "overwrite") {
            overwrite = value;
            return Took();
        }
        return Scalar(Kind::kOther);
    }
    bool number_integer(number_integer_t value) override {
        return kept_.empty() ? Number(static_cast<double>(value), false, 0) : Keep(value);
    }
    // The parser reports whole numbers without a minus sign here and negative ones as
    // number_integer. Only this path passes the exact 64-bit value on, since the double loses
    // digits past 2^53.
    bool number_unsigned(number_unsigned_t value) override {
        return kept_.empty() ? Number(static_cast<double>(value), true, value) : Keep(value);
    }
    bool number_float(number_float_t value, const string_t&) override {
        return kept_.empty() ? Number(value, false, 0) : Keep(value);
    }
    bool string(string_t& value) override {
        if (!kept_.empty()) {
            return Keep(value);
        }
        if (Top() == Where::kMembers && member_ == "base") {
            base = value;
            return Took();
        }
        return Scalar(Kind::kOther);
    }
    // JSON text has no binary values; the interface requires the method all the same.
    bool binary(binary_t&) override { return kept_.empty() ? Scalar(Kind::kOther) : Keep(nullptr); }
    bool start_object(std::size_t) override { return kept_.empty() ? Open(true) : KeepOpen(true); }
    bool end_object() override { return kept_.empty() ? Close() : KeepClose(); }
    bool start_array(std::size_t) override { return kept_.empty() ? Open(false) : KeepOpen(false); }
    bool end_array() override { return kept_.empty() ? Close() : KeepClose(); }
    bool key(string_t& name) override {
        if (!kept_.empty()) {
            // Checked before the name is stored, because Keep would otherwise overwrite the
            // earlier value silently.
            if (kept_.back()->contains(name)) {
                return Fail(keptName_ + ": \"" + name + "\" is given twice");
            }
            keptKey_ = name;
            return true;
        }
        Frame& frame = frames_.back();
        if (std::find(frame.names.begin(), frame.names.end(), name) != frame.names.end()) {
            // Which of two would count is a guess this reader does not make.
            return Fail((frame.where == Where::kPlace ? "place: " : "the body: ") + std::string("\"") + name +
                        "\" is given twice");
        }
        // Names are remembered only where a member has a meaning. Inside an unknown object a
        // repeated name passes, and no memory is spent on its names.
        if (frame.where == Where::kMembers || frame.where == Where::kPlace) {
            frame.names.push_back(name);
        }
        member_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false stops the parser; ParseKeyBody supplies the message for this case.
        syntax = true;
        return false;
    }

private:
    enum class Where { kMembers, kKeys, kEntry, kPlace, kPoint, kSkip };
    enum class Kind { kNumber, kOther };
    // One open container outside the edit. `count` is the numbers read so far in an entry or a
    // point, `point` says which point it is, and `names` holds the members already seen.
    struct Frame {
        Frame(Where at, bool isObject) : where(at), object(isObject) {}
        Where where;
        bool object;
        size_t count = 0;
        int point = -1;
        std::vector<std::string> names;
    };
    // Past this, a body nests deeper than keys ever do.
    static constexpr size_t kMostDepth = 16;

    // With nothing open this gives kSkip, so a scalar as the whole body falls through to Scalar,
    // which refuses it.
    Where Top() const { return frames_.empty() ? Where::kSkip : frames_.back().where; }
    bool Fail(const std::string& reason) {
        error = reason;
        return false;
    }
    bool Took() {
        member_.clear();
        return true;
    }
    // Needs keyCount to have been raised for the entry at hand, or the subtraction would wrap; the
    // first entry is "key 0".
    std::string KeyWhere() const { return "key " + std::to_string(keyCount - 1); }

    // Opens an array or object outside the edit. What it may be depends on the innermost frame,
    // and each accepted one pushes a frame that Close later pops.
    bool Open(bool object) {
        if (frames_.size() >= kMostDepth) {
            return Fail("the body nests deeper than keys do");
        }
        if (frames_.empty()) {
            if (!object || started_) {
                return Fail("the body must be an object with an array \"keys\"");
            }
            started_ = true;
            frames_.push_back({Where::kMembers, true});
            return true;
        }
        Frame& frame = frames_.back();
        switch (frame.where) {
            case Where::kMembers:
                return OpenMember(object);
            case Where::kKeys:
                // Raised before the check, so that the message names this entry and not the one
                // before it.
                ++keyCount;
                if (object) {
                    return Fail(KeyWhere() + ": expected six numbers (x, y, z, ax, ay, az)");
                }
                frames_.push_back({Where::kEntry, false});
                return true;
            case Where::kEntry:
                // An entry holds only numbers, so Scalar refuses this container with the message
                // for the field it stands at; no frame is pushed.
                return Scalar(Kind::kOther);
            case Where::kPlace:
                return OpenPlacePoint(object);
            case Where::kPoint:
                return Fail(std::string("place, ") + PointName(frame.point) +
                            ": expected three finite numbers");
            case Where::kSkip:
                break;
        }
        return Skip(object);
    }

    // An array or object as the value of a member of the body.
    bool OpenMember(bool object) {
        if (member_ == "keys") {
            if (object) {
                return Fail("the body must be an object with an array \"keys\"");
            }
            hasKeys = true;
            member_.clear();
            frames_.push_back({Where::kKeys, false});
            return true;
        }
        if (member_ == "place") {
            if (!object) {
                return Fail("place: needs \"key\", the index of one of the keys");
            }
            hasPlace = true;
            member_.clear();
            frames_.push_back({Where::kPlace, true});
            return true;
        }
        if (member_ == "base" || member_ == "overwrite" || member_ == "rows_base") {
            // None of these takes a container, and Scalar has the message for each, so this call
            // always fails.
            return Scalar(Kind::kOther);
        }
        if (IsEditMember(member_)) {
            // An edit is small and read whole once the body is read.
            keptName_ = member_;
            member_.clear();
            // The reference is to the value inside `edit`, not to a copy, so what Keep adds lands
            // there directly.
            json& member = edit[keptName_] = object ? json::object() : json::array();
            // From here on events go to the Keep methods. frames_ stays as it is, so once the last
            // kept container closes, reading goes on among the body's members.
            kept_.push_back(&member);
            return true;
        }
        return Skip(object);
    }

    // An array or object as a member of "place": its eye, target or up.
    bool OpenPlacePoint(bool object) {
        // These numbers index placeHas and choose the target of each coordinate in Number;
        // PointName must agree with them.
        const int point = member_ == "eye" ? 0 : member_ == "target" ? 1 : member_ == "up" ? 2 : -1;
        if (member_ == "key") {
            return Fail("place: needs \"key\", the index of one of the keys");
        }
        if (point < 0) {
            return Skip(object);
        }
        if (object) {
            return Fail(std::string("place, ") + member_ + ": expected three numbers");
        }
        Frame next{Where::kPoint, false};
        next.point = point;
        // Marks the point as given when it opens; Close still refuses it unless it holds three
        // numbers.
        placeHas[point] = true;
        member_.clear();
        frames_.push_back(next);
        return true;
    }

    // A member this reader does not know: passed over, as long as it nests no deeper.
    bool Skip(bool object) {
        member_.clear();
        // The frame is needed even though its contents are ignored: it pairs with the closing
        // event and counts towards the depth limit.
        frames_.push_back({Where::kSkip, object});
        return true;
    }

    bool Close() {
        if (frames_.empty()) {
            return Fail("the body must be an object with an array \"keys\"");
        }
        // A copy, since the pop destroys the frame that the switch still reads.
        const Frame frame = frames_.back();
        frames_.pop_back();
        switch (frame.where) {
            case Where::kEntry:
                // Catches entries that are too short: [1,2,3] closes with a count of 3. A seventh
                // number has already been refused by Scalar.
                if (frame.count != 6) {
                    return Fail(KeyWhere() + ": expected six numbers (x, y, z, ax, ay, az)");
                }
                // Entries past the limit are still checked and counted but not stored, which
                // bounds the memory.
                if (keys.size() < mostKeys_) {
                    keys.push_back({entry_[0], entry_[1], entry_[2], entry_[3], entry_[4], entry_[5]});
                }
                break;
            case Where::kPoint:
                if (frame.count != 3) {
                    return Fail(std::string("place, ") + PointName(frame.point) + ": expected three numbers");
                }
                break;
            default:
                break;
        }
        return true;
    }

    // The value of an edit's member, kept as it streams by, within bounds: no deeper than an edit
    // nests, and no more values than a track has keys.
    bool Keep(json value) {
        // The count runs over all of the edit's members together and includes nested containers.
        // With a limit of 10 keys, 74 values pass and the 75th fails.
        if (++keptValues_ > mostKeys_ + kMostEditExtras) {
            return Fail(keptName_ + ": more numbers than a track has keys");
        }
        json& into = *kept_.back();
        if (into.is_object()) {
            into[keptKey_] = std::move(value);
        } else {
            into.push_back(std::move(value));
        }
        return true;
    }
    bool KeepOpen(bool object) {
        // The member itself is the first level, so two more may open inside it and a fourth level
        // is refused.
        if (kept_.size() >= kMostEditDepth) {
            return Fail(keptName_ + ": nests deeper than an edit does");
        }
        if (!Keep(object ? json::object() : json::array())) {
            return false;
        }
        json& into = *kept_.back();
        // Points at the container Keep has just stored. The pointer stays valid while it is open,
        // because its parent receives nothing new until it closes.
        kept_.push_back(into.is_object() ? &into[keptKey_] : &into.back());
        return true;
    }
    bool KeepClose() {
        kept_.pop_back();
        return true;
    }

    static const char* PointName(int point) { return point == 0 ? "eye" : point == 1 ? "target" : "up"; }

    // Takes a value that no caller has stored: it counts numbers in entries and points, passes
    // over unknown members, and refuses a value of the wrong type for a known one.
    bool Scalar(Kind kind) {
        if (frames_.empty()) {
            return Fail("the body must be an object with an array \"keys\"");
        }
        Frame& frame = frames_.back();
        switch (frame.where) {
            case Where::kMembers:
                if (member_ == "keys") {
                    return Fail("the body must be an object with an array \"keys\"");
                }
                if (member_ == "place") {
                    return Fail("place: needs \"key\", the index of one of the keys");
                }
                if (member_ == "base") {
                    return Fail("base: the track's version, as the state gives it");
                }
                if (member_ == "overwrite") {
                    return Fail("overwrite: true or false");
                }
                if (IsEditMember(member_)) {
                    // The scalar itself is not kept; a null records that the member was sent, and
                    // ReadKeyEdit gets it with the rest of the edit.
                    edit[member_] = nullptr;
                }
                if (member_ == "rows_base") {
                    return Fail("rows_base: the rows_id of the rows the page holds");
                }
                return Took();
            case Where::kKeys:
                ++keyCount;
                return Fail(KeyWhere() + ": expected six numbers (x, y, z, ax, ay, az)");
            case Where::kEntry:
                // Tested before the type, as a seventh value has no field name to report.
                if (frame.count >= 6) {
                    return Fail(KeyWhere() + ": expected six numbers (x, y, z, ax, ay, az)");
                }
                if (kind != Kind::kNumber) {
                    return Fail(KeyWhere() + ", " + kFieldNames[frame.count] + ": not a number");
                }
                ++frame.count;
                return true;
            case Where::kPlace:
                if (member_ == "key") {
                    return Fail("place: needs \"key\", the index of one of the keys");
                }
                if (member_ == "eye" || member_ == "target" || member_ == "up") {
                    return Fail("place, " + member_ + ": expected three numbers");
                }
                return Took();
            case Where::kPoint:
                if (frame.count >= 3) {
                    return Fail(std::string("place, ") + PointName(frame.point) + ": expected three numbers");
                }
                if (kind != Kind::kNumber) {
                    return Fail(std::string("place, ") + PointName(frame.point) +
                                ": expected three finite numbers");
                }
                ++frame.count;
                return true;
            case Where::kSkip:
                return true;
        }
        return true;
    }

    // Stores a number where its place is known, then lets Scalar count it. `whole` has a meaning
    // only when `isUnsigned` is true.
    bool Number(double value, bool isUnsigned, uint64_t whole) {
        if (frames_.empty()) {
            return Scalar(Kind::kNumber);
        }
        Frame& frame = frames_.back();
        if (frame.where == Where::kMembers && member_ == "rows_base") {
            if (!isUnsigned) {
                return Fail("rows_base: the rows_id of the rows the page holds");
            }
            rowsBase = whole;
            return Took();
        }
        if (frame.where == Where::kPlace && member_ == "key") {
            // An index must be written as a plain whole number: 3 passes, while 3.0 and -1 are
            // refused.
            if (!isUnsigned) {
                return Fail("place: needs \"key\", the index of one of the keys");
            }
            placeHasKey = true;
            placeKey = whole;
            return Took();
        }
        if (frame.where == Where::kEntry && frame.count < 6) {
            const std::string where = KeyWhere() + ", " + kFieldNames[frame.count];
            // Up to half a step past the largest float, which is how the largest float's own nine
            // digits read: the page sends back what it was given.
            if (!std::isfinite(value) || !tools::RoundsToFiniteFloat(value)) {
                return Fail(where + ": does not fit a 32-bit float");
            }
            const float field = static_cast<float>(value);
            // A value the float cannot tell from zero would be written as one it was not given.
            if (field == 0.0f && value != 0.0) {
                return Fail(where + ": rounds to zero as a 32-bit float");
            }
            entry_[frame.count] = field;
        }
        if (frame.where == Where::kPoint && frame.count < 3) {
            if (!std::isfinite(value) || !tools::RoundsToFiniteFloat(value)) {
                return Fail(std::string("place, ") + PointName(frame.point) +
                            ": expected three finite numbers");
            }
            // The eye goes straight into `place`. The target and the up wait outside it until
            // ParseKeyBody knows that both were sent.
            Point* point = frame.point == 0 ? &place.eye : frame.point == 1 ? &coarseTarget_ : &coarseUp_;
            (*point)[static_cast<glm::length_t>(frame.count)] = value;
        }
        // Scalar raises the count, so it must come after the store that uses the count as its
        // index. It also refuses a seventh coordinate of an entry or a fourth of a point, which
        // were not stored above.
        return Scalar(Kind::kNumber);
    }

public:
    Point coarseTarget_{};
    Point coarseUp_{};

private:
    size_t mostKeys_;
    // Outermost first; empty before the body's object opens and after it closes.
    std::vector<Frame> frames_;
    // The containers of the edit's member now open, innermost last; its name, the key to fill.
    std::vector<json*> kept_;
    std::string keptName_, keptKey_;
    size_t keptValues_ = 0;
    // The name last read by key(), cleared once its value is taken or its container opened.
    std::string member_;
    float entry_[6] = {0, 0, 0, 0, 0, 0};
    bool started_ = false;
};

}  // namespace

// Besides `edit`, which ReadKeyEdit fills, the fields of `out` are set only after all checks have
// passed. The parser runs in strict mode, so text after the body's object is an error too.
bool ParseKeyBody(const std::string& body, size_t mostKeys, KeyBody* out, std::string* error) {
    KeyReader reader(mostKeys);
    // No exceptions: a body that is not JSON is an answer, not a fault.
    const bool read =
        nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json, true, false);
    // Tested first, since a syntax error also makes `read` false and leaves no message in the
    // reader.
    if (reader.syntax) {
        *error = "the body is not JSON";
        return false;
    }
    if (!read) {
        *error = reader.error.empty() ? "the body is not JSON" : reader.error;
        return false;
    }
    if (!reader.hasKeys) {
        *error = "the body must be an object with an array \"keys\"";
        return false;
    }
    if (reader.keyCount == 0) {
        *error = "a track needs at least one key";
        return false;
    }
    // Must precede the checks of "place" and the edit: once it passes, every entry was stored and
    // keys.size() is the true count.
    if (reader.keyCount > mostKeys) {
        *error = "at most " + std::to_string(mostKeys) + " keys, not " + std::to_string(reader.keyCount);
        return false;
    }
    std::optional<Placement> place;
    if (reader.hasPlace) {
        // Compared in full 64 bits, so the later cast to size_t cannot lose anything.
        if (!reader.placeHasKey || reader.placeKey >= reader.keys.size()) {
            *error = "place: needs \"key\", the index of one of the keys";
            return false;
        }
        if (!reader.placeHas[0]) {
            *error = "place: needs \"eye\"";
            return false;
        }
        // True when exactly one of the two was sent; an eye alone is accepted and leaves the
        // target and the up unset.
        if (reader.placeHas[1] != reader.placeHas[2]) {
            *error = "place: \"target\" and \"up\" go together";
            return false;
        }
        place = reader.place;
        place->key = static_cast<size_t>(reader.placeKey);
        if (reader.placeHas[1]) {
            place->target = reader.coarseTarget_;
            place->up = reader.coarseUp_;
        }
    }
    // Runs before the keys are moved out, as it needs their number. Without an edit it gets an
    // empty object.
    if (!ReadKeyEdit(reader.edit, reader.keys.size(), &out->edit, error)) {
        return false;
    }
    out->keys = std::move(reader.keys);
    out->place = place;
    out->base = reader.base;
    out->overwrite = reader.overwrite;
    out->rowsBase = reader.rowsBase;
    return true;
}

// Gives one array of six numbers for each key, in the order ParseKeyBody reads them; no keys give
// "[]". A null for a number that is not finite would be refused if it were sent back.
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
