// Numbers as text that reads back as the same value, the same on every C library: the one
// formatter of the tools.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

// Room for writing any FloatText: the text has at most 15 bytes ("-1.17549435e-38"), and it is
// put together in words that may reach past its end.
constexpr size_t kFloatTextCapacity = 24;

// Nine significant digits, so the text reads back as the same float; "nan", "inf", "-inf". The
// text of printf's "%.9g", whatever the C library, and without its cost.
std::string FloatText(float value);
void AppendFloatText(float value, std::string* text);
// The same for JSON, which has no NaN or infinity: those are null.
void AppendJsonFloatText(float value, std::string* text);
// The same text written at `out`, which has room for kFloatTextCapacity bytes, all of which may
// be written (past the text's end with bytes of no meaning); returns the text's end.
char* WriteFloatText(char* out, float value);

// True when `value` rounds to a finite float: up to half a step above the largest float, so the
// nine digits FloatText writes for the largest float read back as it.
bool RoundsToFiniteFloat(double value);

// Six significant digits, for what a person reads (reports, labels); "nan", "inf", "-inf".
std::string ShortNumberText(double value);
// Nine significant digits, for a message that names a value a person may look up in a file.
std::string LongNumberText(double value);

}  // namespace tools
