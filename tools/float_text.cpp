#include "tools/float_text.h"

#include <charconv>
#include <cmath>

namespace tools {

namespace {

// printf's "%.*g" without printf: the same digits, and the same text for NaN and infinities
// whatever the C library writes for them.
void AppendGeneral(double value, int digits, std::string* text) {
    if (std::isnan(value)) {
        *text += "nan";
        return;
    }
    if (std::isinf(value)) {
        *text += value > 0 ? "inf" : "-inf";
        return;
    }
    char digitsText[40];
    const std::to_chars_result result =
        std::to_chars(digitsText, digitsText + sizeof(digitsText), value, std::chars_format::general, digits);
    text->append(digitsText, result.ptr);
}

}  // namespace

void AppendFloatText(float value, std::string* text) { AppendGeneral(static_cast<double>(value), 9, text); }

void AppendJsonFloatText(float value, std::string* text) {
    if (std::isfinite(value)) {
        AppendFloatText(value, text);
    } else {
        *text += "null";
    }
}

std::string FloatText(float value) {
    std::string text;
    AppendFloatText(value, &text);
    return text;
}

bool RoundsToFiniteFloat(double value) {
    // The largest float and half a step more: from there on, a float rounds to infinity.
    constexpr double kFirstToInfinity = 0x1.ffffffp+127;
    return std::fabs(value) < kFirstToInfinity;
}

std::string ShortNumberText(double value) {
    std::string text;
    AppendGeneral(value, 6, &text);
    return text;
}

}  // namespace tools
