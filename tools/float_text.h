// Numbers as text that reads back as the same value, the same on every C library.
#pragma once

#include <string>

namespace tools {

// Nine significant digits, so the text reads back as the same float; "nan", "inf", "-inf".
std::string FloatText(float value);

// Six significant digits, for reports a person reads; "nan", "inf", "-inf".
std::string ShortNumberText(double value);

}  // namespace tools
