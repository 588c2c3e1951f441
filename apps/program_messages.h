// The programs' one way to write a line on standard error: "program: text", or
// "program: warning: text". The text is made safe for a terminal here; text already made safe
// passes unchanged, so a message may hold names its maker escaped itself.
#pragma once

#include <ostream>
#include <string_view>

#include "tools/text/text_escape.h"

constexpr std::string_view kCamtrackProgram = "camtrack";
constexpr std::string_view kShotrigPlayProgram = "shotrig-play";

// What went wrong, or what was done: both read "program: text".
inline void PrintError(std::ostream& out, std::string_view program, std::string_view text) {
    out << program << ": " << tools::TerminalText(text) << "\n";
}
inline void PrintNote(std::ostream& out, std::string_view program, std::string_view text) {
    PrintError(out, program, text);
}
// Something done as asked that the user may not have meant.
inline void PrintWarning(std::ostream& out, std::string_view program, std::string_view text) {
    out << program << ": warning: " << tools::TerminalText(text) << "\n";
}
