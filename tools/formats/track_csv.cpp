/*
 * Turns camera keys into CSV text and back. Writing goes from KeyFields through FloatForCsv to a
 * row; reading splits a line, parses each field with ParseCsvFloat and rebuilds the key with
 * KeyOfFields. ParseCsvFloat accepts more than a track may hold: it takes NaN and the infinities,
 * and TrackFromCsv refuses them afterwards. The column order is shared by the name table, the
 * header text and KeyFields, so these must change together.
 */
#include "tools/formats/track_csv.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/formats/track_file.h"
#include "tools/text/float_text.h"

namespace tools {

namespace {

constexpr const char* kColumns[kKeyFields] = {"x", "y", "z", "ax", "ay", "az"};
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kQuietNan = 0x7FC00000u;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// NaNs are read here, not by strtof, whose handling of signs and payloads differs between C libraries.
bool ParseNan(const std::string& lower, bool negative, float* value) {
    // "nan" becomes 0x7FC00000 and "-nan" 0xFFC00000.
    if (lower == "nan") {
        *value = FromBits(kQuietNan | (negative ? kSignBit : 0u));
        return true;
    }
    const std::string prefix = "nan:0x";
    if (lower.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::string digits = lower.substr(prefix.size());
    // Eight digits at most keep the number within 32 bits, and the character test bars the blanks
    // and signs that strtoul would accept.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    const uint32_t bits =
        static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16)) | (negative ? kSignBit : 0u);
    *value = FromBits(bits);
    // The digits must really spell a NaN: 7f800000 is infinity and is refused, 7f800001 passes. By
    // then *value has been written, so a caller must not use it after false.
    return std::isnan(*value);
}

// Whether the written number is other than zero, so that a zero result means it was too small.
bool HasNonzeroDigit(const std::string& lower) {
    // Only the mantissa counts: "0e5" is a true zero, though its exponent has a nonzero digit. In
    // hex, e is a digit and p starts the exponent, hence the two sets of characters.
    const bool hex = lower.find("0x") != std::string::npos;
    const size_t start = hex ? lower.find("0x") + 2 : 0;
    const size_t end = lower.find_first_of(hex ? "p" : "e", start);
    const std::string mantissa =
        lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return mantissa.find_first_of(hex ? "123456789abcdef" : "123456789") != std::string::npos;
}

// There is no quoting, so every comma separates. Empty fields are kept: "1, 2," gives "1", "2" and
// "", which lets the caller see a wrong number of columns.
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

}  // namespace

bool ParseCsvFloat(const std::string& text, float* value) {
    if (text.empty()) {
        return false;
    }
    const std::string lower = Lower(text);
    const bool negative = lower[0] == '-';
    // Just one sign is taken off; "--1" still has one left here and fails later, when strtof
    // cannot consume it.
    const std::string unsigned_ = (lower[0] == '-' || lower[0] == '+') ? lower.substr(1) : lower;
    if (unsigned_.rfind("nan", 0) == 0) {
        return ParseNan(unsigned_, negative, value);
    }
    if (unsigned_ == "inf" || unsigned_ == "infinity") {
        *value = negative ? -HUGE_VALF : HUGE_VALF;
        return true;
    }
    // Only digits, a point, signs and exponents from here on; strtof would take "infinite" or "nanny".
    if (unsigned_.empty() || unsigned_.find_first_not_of("0123456789abcdefxp.+-") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // The original text is parsed, sign included, so "-0" stays a negative zero. Stopping short of
    // the end means leftovers, as in "1.5.2".
    const float parsed = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(parsed)) {
        return false;
    }
    // Out of range shows in the result: 1e39 becomes infinity and 1e-46 becomes zero, and both are
    // refused. A subnormal such as 1e-40 is kept.
    if (std::isinf(parsed) || (parsed == 0.0f && HasNonzeroDigit(unsigned_))) {
        return false;
    }
    *value = parsed;
    return true;
}

std::string FloatForCsv(float value) {
    if (std::isnan(value)) {
        char text[32];
        // The sign bit is part of the digits, so a negative NaN gets no minus: 0xFFC00001 is
        // written nan:0xffc00001, which ParseNan turns back into the same bits.
        std::snprintf(text, sizeof(text), "nan:0x%08" PRIx32, BitsOf(value));
        return text;
    }
    return FloatText(value);
}

std::string CsvHeader() { return "x,y,z,ax,ay,az\n"; }

// Nothing is refused on the way out: a key holding a NaN gives a row that TrackFromCsv will not
// take back.
std::string CsvRow(const CameraKey& key) {
    std::string out;
    const std::array<float, kKeyFields> fields = KeyFields(key);
    for (size_t field = 0; field < kKeyFields; ++field) {
        out += (field != 0 ? "," : "") + FloatForCsv(fields[field]);
    }
    return out + "\n";
}

std::string TrackToCsv(const std::vector<CameraKey>& keys) {
    std::string out = CsvHeader();
    for (const CameraKey& key : keys) {
        out += CsvRow(key);
    }
    return out;
}

bool TrackFromCsv(const std::string& text, std::vector<CameraKey>* keys, std::string* error) {
    // Cleared up front and filled row by row, so after a failure it holds the keys before the bad
    // line; only a true result means a whole track.
    keys->clear();
    // Left in place, the mark would become part of the first column's name and the header would
    // not match.
    const bool marked = text.rfind(kByteOrderMark, 0) == 0;
    std::istringstream in(marked ? text.substr(std::strlen(kByteOrderMark)) : text);
    std::string line;
    size_t lineNumber = 0;
    bool headerSeen = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        // This comes before the blank-line test, which does not count '\r' as blank.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        const std::vector<std::string> fields = SplitFields(line);
        // The first line that is not blank must be the header. Blanks round the names are already
        // trimmed, but case matters: "X" does not match.
        if (!headerSeen) {
            const std::vector<std::string> expected(kColumns, kColumns + kKeyFields);
            if (fields != expected) {
                *error = "line " + std::to_string(lineNumber) + ": expected the header x,y,z,ax,ay,az";
                return false;
            }
            headerSeen = true;
            continue;
        }
        // Checked before the loop below indexes `fields`. A trailing comma counts as a seventh
        // column.
        if (fields.size() != kKeyFields) {
            *error = "line " + std::to_string(lineNumber) + ": expected 6 columns, found " +
                     std::to_string(fields.size());
            return false;
        }
        std::array<float, kKeyFields> values;
        for (size_t field = 0; field < kKeyFields; ++field) {
            const auto site = [&] {
                return "line " + std::to_string(lineNumber) + ", column " + std::to_string(field + 1) + " (" +
                       kColumns[field] + ")";
            };
            if (!ParseCsvFloat(fields[field], &values[field])) {
                *error = site() + ": \"" + fields[field] + "\" is not a 32-bit float";
                return false;
            }
            // What camtrack writes the rig plays, and the rig loads no key of a track holding these.
            if (!std::isfinite(values[field])) {
                *error = site() + ": \"" + fields[field] +
                         "\" is not finite; the rig loads no key of a track that holds NaN or an infinity";
                return false;
            }
        }
        keys->push_back(KeyOfFields(values));
    }
    // Reached with empty or blank text. A header without rows is accepted and gives an empty
    // track.
    if (!headerSeen) {
        *error = "line 1: expected the header x,y,z,ax,ay,az";
        return false;
    }
    return true;
}

}  // namespace tools
