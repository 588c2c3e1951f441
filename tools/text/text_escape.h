// Text from files and command lines made safe for where it is shown: a track name may hold any
// bytes, and neither a terminal nor an XML reader should act on them.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// Tab, line feed and carriage return become \t, \n and \r; other control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become \xNN; valid UTF-8 is kept.
std::string TerminalText(std::string_view text);
// XML's five special characters as entities; control characters (C0 but tab and line feed, DEL,
// C1), bytes that are not UTF-8 and code points XML forbids become U+FFFD.
std::string XmlText(std::string_view text);

}  // namespace tools
