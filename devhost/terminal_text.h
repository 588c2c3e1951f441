// Text bound for a terminal, made harmless: names from files and modules may hold control
// characters, escape sequences or bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace devhost {

// Printable ASCII and whole UTF-8 characters pass; every other byte (controls, ESC, DEL, C1
// controls, stray or overlong bytes) is written as \xNN, and tab, line feed and carriage
// return as \t, \n and \r.
std::string TerminalText(std::string_view text);

}  // namespace devhost
