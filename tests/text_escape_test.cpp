// Text bound for a terminal: controls and bytes that are not UTF-8 are written out as \xNN,
// everything else passes unchanged.
#include "tools/text/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalText, ControlsAndBadBytesAreWrittenOut) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"orbit", "orbit"},
        {"orbit.cam", "orbit.cam"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
        {"\xC3\xBC\xE2\x82\xAC", "\xC3\xBC\xE2\x82\xAC"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"\x1b[2J\x1b]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"tab\there\n", "tab\\there\\n"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7F", "del\\x7F"},
        // C1 controls: U+009B starts an escape sequence on some terminals.
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},
        // A stray continuation byte, a cut-off character, overlong forms, a surrogate, past U+10FFFF.
        {"\x80", "\\x80"},
        {"\xff\xc3", "\\xFF\\xC3"},
        {"\xE2\x82", "\\xE2\\x82"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools::TerminalText(c.text), c.shown);
    }
}

}  // namespace
