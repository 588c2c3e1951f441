#include "tools/float_text.h"

#include <cmath>
#include <cstdio>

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

}  // namespace

std::string FloatText(float value) { return Formatted(static_cast<double>(value), "%.9g"); }

std::string ShortNumberText(double value) { return Formatted(value, "%.6g"); }

}  // namespace tools
