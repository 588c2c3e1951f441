// Names between UTF-8 and the UTF-16 that Windows file names are: every well-formed character
// goes both ways unchanged; every malformed byte or lone surrogate becomes U+FFFD, never an error.
#include "platform/utf8_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Path, Utf8BecomesUtf16) {
    const struct {
        std::string text;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"orbit.cam", u"orbit.cam"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xD0\x9A\xD0\xB0\xD0\xB4\xD1\x80", u"\u041A\u0430\u0434\u0440"},
        {"\xE9\x95\x9C\xE5\xA4\xB4", u"\u955C\u5934"},
        // Past the BMP: a surrogate pair.
        {"\xF0\x9F\x8E\xA5", u"\xD83C\xDFA5"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // Malformed: one U+FFFD a byte that cannot begin a character.
        {"a\x80z", u"a\uFFFDz"},
        {"caf\xE9", u"caf\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xE9\x95", u"\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf16FromUtf8(c.text), c.wide) << c.text;
    }
}

TEST(Utf8Path, Utf16BecomesUtf8) {
    const struct {
        std::u16string wide;
        std::string text;
    } cases[] = {
        {u"", ""},
        {u"caf\u00E9", "caf\xC3\xA9"},
        {u"\u041A\u0430\u0434\u0440", "\xD0\x9A\xD0\xB0\xD0\xB4\xD1\x80"},
        {u"\u955C\u5934", "\xE9\x95\x9C\xE5\xA4\xB4"},
        {u"\x07FF\x0800\xFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\xD83C\xDFA5", "\xF0\x9F\x8E\xA5"},
        // Lone surrogates, and a pair in the wrong order.
        {u"a\xD83C", "a\xEF\xBF\xBD"},
        {u"\xDFA5z", "\xEF\xBF\xBDz"},
        {u"\xDFA5\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf8FromUtf16(c.wide), c.text) << c.text;
    }
}

TEST(Utf8Path, PathsKeepTheirNames) {
    for (const std::string name :
         {"caf\xC3\xA9/resource/animation/caf\xC3\xA9.cam", "\xD0\x9A\xD0\xB0\xD0\xB4\xD1\x80.cam",
          "\xE9\x95\x9C\xE5\xA4\xB4", "\xF0\x9F\x8E\xA5.cam"}) {
        const std::filesystem::path path = platform::PathFromUtf8(name);
        EXPECT_EQ(platform::Utf8FromPath(path), name);
        EXPECT_EQ(platform::Utf8FromPath(path.filename()), name.substr(name.rfind('/') + 1));
    }
}

}  // namespace
