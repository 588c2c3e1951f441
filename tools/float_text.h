// Numbers as text, the same on every C library: the one formatter of the tools.
#pragma once

#include <string>

namespace tools {

// Nine significant digits, so the text reads back as the same float; "nan", "inf", "-inf".
std::string FloatText(float value);
void AppendFloatText(float value, std::string* text);
// The same for JSON, which has no NaN or infinity: those are null.
void AppendJsonFloatText(float value, std::string* text);

// True when `value` rounds to a finite float: up to half a step above the largest float, so the
// nine digits FloatText writes for the largest float read back as it.
bool RoundsToFiniteFloat(double value);

// Six significant digits, for what a person reads (reports, labels); "nan", "inf", "-inf".
std::string ShortNumberText(double value);

}  // namespace tools
