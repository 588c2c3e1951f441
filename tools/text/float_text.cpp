#include "tools/text/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tools {

namespace {

// printf's text for NaN and infinities differs between C libraries; these read the same everywhere.
std::string Formatted(double value, const char* format) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[40];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

constexpr int kDigits = 9;
constexpr uint32_t kLowestNine = 100000000;
constexpr uint32_t kPastNine = 1000000000;

// 10^p for p from kLowestPower, each the double nearest it. A float's decimal exponent lies in
// [-45, 38], so scaling one to nine digits before the point takes 10^-31 to 10^53.
constexpr int kLowestPower = -31;
constexpr double kPowersOfTen[] = {
    1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17,
    1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,
    1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,
    1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,
    1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,  1e52,  1e53};
constexpr int kPowerCount = static_cast<int>(sizeof(kPowersOfTen) / sizeof(kPowersOfTen[0]));

// The exact value of a float rounded to nine digits, `*digits` in [10^8, 10^9) and `*exponent`
// the decimal exponent of the first: false when the value lies too near halfway between two
// such numbers for double arithmetic to tell, which the exact formatter then decides. The float
// is exact as a double, and the power of ten and the product each round once (x87's wider
// arithmetic rounds less), so the scaled value is off by less than 3e-7; a value farther than
// 1e-6 from halfway rounds as the exact one does.
bool NineDigits(float value, uint32_t* digits, int* exponent) {
    const double magnitude = static_cast<double>(value);
    // The binary exponent from the double's bits: a float, even a subnormal one, is a normal double.
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof(bits));
    const int binaryExponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // floor(log10(2) * e): the decimal exponent, or one less.
    int decimal = (binaryExponent * 78913) >> 18;
    for (int attempt = 0; attempt < 2; ++attempt, ++decimal) {
        const int power = kDigits - 1 - decimal;
        if (power < kLowestPower || power >= kLowestPower + kPowerCount) {
            return false;
        }
        const double scaled = magnitude * kPowersOfTen[power - kLowestPower];
        if (scaled >= static_cast<double>(kPastNine)) {
            continue;
        }
        auto whole = static_cast<uint32_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole);
        if (std::fabs(fraction - 0.5) < 1e-6) {
            return false;
        }
        whole += fraction > 0.5 ? 1 : 0;
        if (whole == kPastNine) {
            whole = kLowestNine;
            ++decimal;
        }
        if (whole < kLowestNine) {
            return false;
        }
        *digits = whole;
        *exponent = decimal;
        return true;
    }
    return false;
}

template <size_t size>
char* Put(char* out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
}

void Store8(char* out, uint64_t bytes) { std::memcpy(out, &bytes, sizeof(bytes)); }

// The eight decimal digits of a value below 10^8, each in a byte, the first in the lowest: halves,
// quarters and single digits split in the lanes of one word, without a store.
uint64_t EightDigits(uint32_t value) {
    uint64_t lanes = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
    uint64_t high = ((lanes * 10486) >> 20) & 0x0000007F0000007Fu;
    lanes = high | ((lanes - 100 * high) << 16);
    high = ((lanes * 103) >> 10) & 0x000F000F000F000Fu;
    return high | ((lanes - 10 * high) << 8);
}

// "%.9g" of nine digits and the exponent of the first: fixed from 10^-4 up to 10^9, else scientific
// with a signed exponent of two digits (a float's has no more); trailing zeros dropped. The text
// is put together in words; they may reach 18 bytes past `out`, beyond the text's end.
char* WriteGeneral(char* out, uint32_t digits, int exponent) {
    const char first = static_cast<char>('0' + digits / kLowestNine);
    const uint64_t rest = EightDigits(digits % kLowestNine);
    // The digits that count: the first, never 0, and those after it up to the last that is not 0.
    const int count = rest == 0 ? 1 : kDigits - __builtin_clzll(rest) / 8;
    const uint64_t restText = rest | 0x3030303030303030u;
    if (exponent >= -4 && exponent < kDigits) {
        if (exponent < 0) {
            // "0.", then zeros up to the first digit.
            Store8(out, 0x3030303030302E30u);
            const int leading = 1 - exponent;
            out[leading] = first;
            Store8(out + leading + 1, restText);
            return out + leading + count;
        }
        const int whole = exponent + 1;
        out[0] = first;
        Store8(out + 1, restText);
        if (count <= whole) {
            return out + whole;
        }
        out[whole] = '.';
        Store8(out + whole + 1, restText >> (8 * (whole - 1)));
        return out + count + 1;
    }
    out[0] = first;
    out[1] = '.';
    Store8(out + 2, restText);
    out += count > 1 ? count + 1 : 1;
    const auto size = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>('0' + size / 10);
    out[3] = static_cast<char>('0' + size % 10);
    return out + 4;
}

}  // namespace

char* WriteFloatText(char* out, float value) {
    char* const start = out;
    if (std::isnan(value)) {
        return Put(out, "nan");
    }
    if (std::signbit(value)) {
        *out++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        return Put(out, "inf");
    }
    // Whole numbers below 10^9, among them every 0 and 1 of a matrix, are their digits.
    if (value < static_cast<float>(kPastNine) && static_cast<float>(static_cast<uint32_t>(value)) == value) {
        return std::to_chars(out, start + kFloatTextCapacity, static_cast<uint32_t>(value)).ptr;
    }
    uint32_t digits = 0;
    int exponent = 0;
    if (NineDigits(value, &digits, &exponent)) {
        return WriteGeneral(out, digits, exponent);
    }
    return std::to_chars(out, start + kFloatTextCapacity, value, std::chars_format::general, kDigits).ptr;
}

std::string FloatText(float value) {
    char text[kFloatTextCapacity];
    return std::string(text, WriteFloatText(text, value));
}

void AppendFloatText(float value, std::string* text) {
    char digits[kFloatTextCapacity];
    text->append(digits, WriteFloatText(digits, value));
}

void AppendJsonFloatText(float value, std::string* text) {
    if (std::isfinite(value)) {
        AppendFloatText(value, text);
    } else {
        *text += "null";
    }
}

bool RoundsToFiniteFloat(double value) {
    // The largest float and half a step more: from there on, a float rounds to infinity.
    constexpr double kFirstToInfinity = 0x1.ffffffp+127;
    return std::fabs(value) < kFirstToInfinity;
}

std::string ShortNumberText(double value) { return Formatted(value, "%.6g"); }

std::string LongNumberText(double value) { return Formatted(value, "%.9g"); }

}  // namespace tools
