/*
 * Turns tracks between three forms: six-float keys in memory, little-endian bytes at 24 a key, and
 * CSV text; it also checks a track for playback trouble and generates orbits and straight lines.
 * The binary path carries each float's bit pattern, and the CSV path keeps the value by nine
 * digits or, for a NaN, by its bits in hex. DecodeTrack takes any length and only records the
 * leftover bytes, which InspectTrack later reports among the problems. The functions share no
 * state.
 */
#include "tools/track_file.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tools {

namespace {

// Position, then angles, in the order of Key::values. TrackToCsv and the header's error messages
// spell the same names out in literals, so a change here must be made there as well.
constexpr const char* kColumns[6] = {"x", "y", "z", "ax", "ay", "az"};
constexpr double kTwoPi = 6.283185307179586;

// Copying the bytes keeps a NaN's payload; a cast would convert the number instead, and reading
// through a uint32_t pointer would break the aliasing rules.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Track files are little-endian whatever the machine.
void PutLittle(std::string* out, uint32_t bits) {
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<char>((bits >> shift) & 0xFFu));
    }
}

// Takes unsigned bytes, since a signed char of 0x80 or more would spread its sign over the higher
// bits.
uint32_t GetLittle(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool ParseFloat(const std::string& text, float* value) {
    if (text.empty()) {
        return false;
    }
    // A NaN keeps its payload and sign: "nan:0x7fc00001".
    if (text.rfind("nan:0x", 0) == 0 || text.rfind("-nan:0x", 0) == 0) {
        const size_t start = text.find("0x") + 2;
        char* end = nullptr;
        errno = 0;
        const unsigned long bits = std::strtoul(text.c_str() + start, &end, 16);
        // strtoul stops at the first character it cannot use, so "nan:0x" and "nan:0x7fc0zz" both
        // fail here. Where unsigned long has 64 bits, a value over 32 bits need not set errno,
        // hence the range check.
        if (errno != 0 || *end != '\0' || end == text.c_str() + start || bits > 0xFFFFFFFFul) {
            return false;
        }
        *value = FromBits(static_cast<uint32_t>(bits));
        // The bits must really be a NaN: nan:0x3f800000 would be 1.0 and is refused. The sign
        // comes from the bits too, so a leading minus changes nothing.
        return std::isnan(*value);
    }
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        return false;
    }
    const bool literalInfinity = text.find("inf") != std::string::npos;
    // strtof returns infinity for a number too large for a float, so 1e39 fails here, while a
    // written inf passes.
    if (std::isinf(parsed) && !literalInfinity) {
        return false;
    }
    *value = parsed;
    return true;
}

// Cuts at each comma and trims spaces and tabs, keeping empty fields so that the count of columns
// stays true: "1, ,3," gives "1", "", "3" and "". There is no quoting, and an empty line still
// gives one empty field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        std::string field =
            line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t first = field.find_first_not_of(" \t");
        const size_t last = field.find_last_not_of(" \t");
        fields.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}  // namespace

std::string FloatForCsv(float value) {
    if (std::isnan(value)) {
        char text[32];
        std::snprintf(text, sizeof(text), "nan:0x%08" PRIx32, BitsOf(value));
        return text;
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[32];
    // Nine significant digits are enough for strtof to return the same float: 0.1f becomes
    // 0.100000001.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// `*track` is left alone when the file cannot be opened. Bytes after the last whole key do not
// make the read fail, and an empty file gives no keys and still returns true.
bool ReadTrackFile(const std::string& path, TrackData* track, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    *track = DecodeTrack(bytes.str());
    return true;
}

std::string EncodeTrack(const std::vector<Key>& keys) {
    std::string out;
    out.reserve(keys.size() * 24);
    for (const Key& key : keys) {
        for (float value : key.values) {
            PutLittle(&out, BitsOf(value));
        }
    }
    return out;
}

TrackData DecodeTrack(const std::string& bytes) {
    TrackData track;
    const size_t count = bytes.size() / 24;
    track.trailingBytes = bytes.size() % 24;
    track.keys.resize(count);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t index = 0; index < count; ++index) {
        for (size_t field = 0; field < 6; ++field) {
            track.keys[index].values[field] = FromBits(GetLittle(data + 24 * index + 4 * field));
        }
    }
    return track;
}

std::string TrackToCsv(const std::vector<Key>& keys) {
    std::string out = "x,y,z,ax,ay,az\n";
    for (const Key& key : keys) {
        for (size_t field = 0; field < 6; ++field) {
            out += (field != 0 ? "," : "") + FloatForCsv(key.values[field]);
        }
        out += "\n";
    }
    return out;
}

// Rows are appended as they are parsed, so on failure `*keys` holds the rows before the bad one. A
// header with no rows is a success with no keys.
bool TrackFromCsv(const std::string& text, std::vector<Key>* keys, std::string* error) {
    keys->clear();
    std::istringstream in(text);
    std::string line;
    size_t lineNumber = 0;
    bool headerSeen = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Blank lines have already been counted, so the messages name the line as an editor shows
        // it.
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        const std::vector<std::string> fields = SplitFields(line);
        if (!headerSeen) {
            const std::vector<std::string> expected(kColumns, kColumns + 6);
            if (fields != expected) {
                *error = "line " + std::to_string(lineNumber) + ": expected the header x,y,z,ax,ay,az";
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (fields.size() != 6) {
            *error = "line " + std::to_string(lineNumber) + ": expected 6 columns, found " +
                     std::to_string(fields.size());
            return false;
        }
        Key key;
        for (size_t field = 0; field < 6; ++field) {
            if (!ParseFloat(fields[field], &key.values[field])) {
                *error = "line " + std::to_string(lineNumber) + ", column " + std::to_string(field + 1) +
                         " (" + kColumns[field] + "): \"" + fields[field] + "\" is not a 32-bit float";
                return false;
            }
        }
        keys->push_back(key);
    }
    if (!headerSeen) {
        *error = "line 1: expected the header x,y,z,ax,ay,az";
        return false;
    }
    return true;
}

TrackReport InspectTrack(const TrackData& track) {
    TrackReport report;
    const size_t count = track.keys.size();
    report.lines.push_back("keys: " + std::to_string(count));
    // n keys have n - 1 steps between them; below two keys the pass is 0, which also keeps count -
    // 1 from wrapping round at 0.
    const double pass = count >= 2 ? static_cast<double>(count - 1) / kTrackKeysPerSecond : 0.0;
    report.lines.push_back(Format("one pass: %.6g s at 15 keys a second", pass));
    if (track.trailingBytes != 0) {
        report.problems.push_back(
            "trailing bytes: " + std::to_string(track.trailingBytes) +
            " after the last whole key are ignored; the file is not a whole number of keys");
    }
    if (count < 2) {
        report.problems.push_back("fewer than two keys: playback needs two keys to blend between");
    }
    size_t nonFinite = 0;
    size_t firstBad = 0;
    for (size_t index = 0; index < count; ++index) {
        for (float value : track.keys[index].values) {
            if (!std::isfinite(value)) {
                firstBad = nonFinite == 0 ? index : firstBad;
                ++nonFinite;
            }
        }
    }
    if (nonFinite != 0) {
        report.problems.push_back("non-finite values: " + std::to_string(nonFinite) + ", the first in key " +
                                  std::to_string(firstBad));
    }
    if (count == 0) {
        return report;
    }
    double low[6], high[6];
    for (size_t field = 0; field < 6; ++field) {
        // Starts as an empty range: a field with no finite value keeps low above high, and an
        // angle in that state is skipped below.
        low[field] = HUGE_VAL;
        high[field] = -HUGE_VAL;
    }
    for (const Key& key : track.keys) {
        for (size_t field = 0; field < 6; ++field) {
            if (std::isfinite(key.values[field])) {
                low[field] = std::min(low[field], static_cast<double>(key.values[field]));
                high[field] = std::max(high[field], static_cast<double>(key.values[field]));
            }
        }
    }
    if (low[0] <= high[0]) {
        report.lines.push_back(Format("position x: %.6g to %.6g", low[0], high[0]));
        report.lines.push_back(Format("position y: %.6g to %.6g", low[1], high[1]));
        report.lines.push_back(Format("position z: %.6g to %.6g", low[2], high[2]));
    }
    const char* angleNames[3] = {"angle x", "angle y", "angle z"};
    for (size_t field = 3; field < 6; ++field) {
        if (low[field] > high[field]) {
            continue;
        }
        report.lines.push_back(std::string(angleNames[field - 3]) +
                               Format(": %.6g to %.6g rad", low[field], high[field]));
        // The blend adds or takes 2 pi once; angles beyond one turn either way blend the long way.
        if (low[field] < -kTwoPi || high[field] >= kTwoPi) {
            report.problems.push_back(std::string(angleNames[field - 3]) +
                                      " leaves [-2 pi, 2 pi): such angles blend along the wrong arc");
        }
    }
    // With two keys the single step would be the median itself and could never stand out from it.
    if (count >= 3) {
        std::vector<double> steps;
        for (size_t index = 1; index < count; ++index) {
            double sum = 0;
            for (size_t field = 0; field < 3; ++field) {
                const double delta = static_cast<double>(track.keys[index].values[field]) -
                                     static_cast<double>(track.keys[index - 1].values[field]);
                sum += delta * delta;
            }
            steps.push_back(std::sqrt(sum));
        }
        std::vector<double> sorted;
        for (double step : steps) {
            // A step that touches a NaN or infinity is not finite. It stays in `steps`, where the
            // index names the keys, but is left out here, because a NaN breaks the ordering
            // std::sort relies on.
            if (std::isfinite(step)) {
                sorted.push_back(step);
            }
        }
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
        // Steps of 1, 1, 1, 1 and 20 have a median of 1 and a limit of 10, so the 20 is a jump.
        // The floor of 1e-6 serves tracks that mostly stand still: with a median of 0, the
        // slightest movement would otherwise count.
        const double limit = std::max(10.0 * median, 1e-6);
        size_t jumps = 0;
        for (size_t index = 0; index < steps.size(); ++index) {
            if (std::isfinite(steps[index]) && steps[index] > limit) {
                if (jumps < 5) {
                    report.problems.push_back(
                        "jump between keys " + std::to_string(index) + " and " + std::to_string(index + 1) +
                        Format(": %.6g units against a usual step of %.6g; it plays as a sweep over 1/15 s",
                               steps[index], median));
                }
                ++jumps;
            }
        }
        if (jumps > 5) {
            report.problems.push_back("and " + std::to_string(jumps - 5) + " more jumps");
        }
        report.lines.push_back(Format("usual step between keys: %.6g units", median));
    }
    return report;
}

std::vector<Key> MakeOrbit(const OrbitParameters& parameters) {
    std::vector<Key> keys;
    // At least two keys, or count - 1 below would be a division by zero.
    const uint32_t count = std::max<uint32_t>(parameters.keys, 2);
    for (uint32_t index = 0; index < count; ++index) {
        // The last key lies at the full angle, so one turn with 5 keys gives 0, 90, 180, 270 and
        // again 0 degrees: the last key repeats the first and the circle closes.
        const double turn = parameters.turns * kTwoPi * index / (count - 1);
        double angle = std::fmod(turn, kTwoPi);
        // Keep the stored float below one turn: the blend does not reduce angles of 2 pi or more.
        if (static_cast<float>(angle) >= static_cast<float>(kTwoPi)) {
            // A double just under 2 pi can round up to the float 6.2831855, which is more than 2
            // pi and which InspectTrack would report.
            angle = 0.0;
        }
        const double x = parameters.radius * std::sin(angle);
        const double z = parameters.radius * std::cos(angle);
        // With yaw equal to the angle round the circle, the camera looks at the model's axis.
        Key key{{static_cast<float>(x), static_cast<float>(parameters.height), static_cast<float>(z),
                 static_cast<float>(parameters.pitch), static_cast<float>(angle), 0.0f}};
        keys.push_back(key);
    }
    return keys;
}

std::vector<Key> MakeLine(const LineParameters& parameters) {
    std::vector<Key> keys;
    const uint32_t count = std::max<uint32_t>(parameters.keys, 2);
    for (uint32_t index = 0; index < count; ++index) {
        // t runs from 0 to 1 with both ends included: 5 keys from 0 to 10 give 0, 2.5, 5, 7.5 and
        // 10.
        const double t = static_cast<double>(index) / (count - 1);
        Key key;
        for (size_t axis = 0; axis < 3; ++axis) {
            key.values[axis] =
                static_cast<float>(parameters.from[axis] + t * (parameters.to[axis] - parameters.from[axis]));
        }
        key.values[3] = static_cast<float>(parameters.pitch);
        key.values[4] = static_cast<float>(parameters.yaw);
        key.values[5] = 0.0f;
        keys.push_back(key);
    }
    return keys;
}

}  // namespace tools
