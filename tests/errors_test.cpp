/*
 * Checks the _EXS exception record, a 292-byte text with the code right behind it, and the two
 * reporters RaiseFatal and Assert. The record tests build _EXS directly and look at its text, code
 * and raw bytes. The fixture tests gather the host's ExceptionRaised and TraceLine calls in one
 * list, so that their order can be compared as a whole. RaiseFatal reports and then throws, while
 * a failed Assert writes one line and returns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common_h/exs.h"
#include "rules/shotrig_api.h"
#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::StrEq;

namespace {

struct ExsTextCase {
    const char* label;
    const char* text;
    std::string expected;
};

TEST(Exs, StoresItsTextAndCode) {
    // 291 characters and the terminator fill the 292 bytes exactly; anything longer is cut to its
    // first 291.
    const std::string longest(291, 'x');
    const std::string tooLong = std::string(291, 'y') + "overflow";
    // One and two characters past the text: they would reach the code.
    const std::string oneOver(292, 'o');
    const std::string twoOver(293, 't');
    const ExsTextCase cases[] = {
        {"null text", nullptr, "EXS( unknown )"},
        {"empty text", "", ""},
        {"plain text", "No service", "No service"},
        {"291 characters", longest.c_str(), longest},
        {"longer than fits", tooLong.c_str(), std::string(291, 'y')},
        {"292 characters", oneOver.c_str(), std::string(291, 'o')},
        {"293 characters", twoOver.c_str(), std::string(291, 't')},
    };
    for (const auto& c : cases) {
        _EXS exs(7, c.text);
        EXPECT_EQ(exs.code, 7) << c.label;
        EXPECT_EQ(std::string(exs.text), c.expected) << c.label;
        // Ended inside its 292 bytes, whatever the text given.
        EXPECT_LT(std::find(exs.text, exs.text + sizeof(exs.text), '\0') - exs.text, 292) << c.label;
    }
}

TEST(Exs, TextOfExactly291CharactersEndsInTheLastByte) {
    const std::string longest(291, 'z');
    _EXS exs(0, longest.c_str());
    EXPECT_EQ(exs.text[290], 'z');
    EXPECT_EQ(exs.text[291], '\0');
}

// The host reads the raised record by bytes: the text from byte 0, the code at 292, little-endian.
TEST(Exs, TheHostFindsTextAndCodeAtTheirBytes) {
    // Four different bytes make the order visible: the lowest, 0x04, has to stand first, at byte
    // 292.
    const _EXS exs(0x01020304, "ab");
    unsigned char bytes[296];
    std::memcpy(bytes, &exs, sizeof(bytes));
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[1], 'b');
    EXPECT_EQ(bytes[2], '\0');
    const unsigned char code[4] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bytes + 292, code, sizeof(code)), 0);
}

// Every call the host sees, in order: "raised", or a trace's format and line.
class RaiseFatalTest : public HostDoublesTest {
protected:
    RaiseFatalTest() {
        ON_CALL(system, ExceptionRaised()).WillByDefault([this] { events.push_back("raised"); });
        ON_CALL(system, TraceLine(_, _))
            .WillByDefault([this](const std::string& format, const std::string& line) {
                events.push_back(format + " => " + line);
            });
    }
    std::vector<std::string> events;
};

TEST_F(RaiseFatalTest, TracesThenThrowsWithCodeZero) {
    int raiseLine = 0;
    try {
        // Must stay directly above the RaiseFatal call, without even a comment between them,
        // because the trace is expected to name that next line.
        raiseLine = __LINE__ + 1;
        RaiseFatal(kNoRenderServiceMessage);
        FAIL() << "RaiseFatal returned";
    } catch (const _EXS& raised) {
        EXPECT_EQ(raised.code, 0);
        EXPECT_STREQ(raised.text, kNoRenderServiceMessage);
    }
    // The host is notified first, then gets three trace lines, the message itself last.
    const std::vector<std::string> expected = {
        "raised",
        "User Rised Exception => User Rised Exception",
        "%s line %d => tests/errors_test.cpp line " + std::to_string(raiseLine),
        std::string(kNoRenderServiceMessage) + " => " + kNoRenderServiceMessage,
    };
    EXPECT_EQ(events, expected);
}

TEST_F(RaiseFatalTest, MessageWithPercentIsNeverUsedAsAFormat) {
    EXPECT_THROW(RaiseFatal("50% done %s %n"), _EXS);
    ASSERT_EQ(events.size(), 4u);
    // A message without a percent sign serves as its own format, as in the test above. This one
    // travels as the argument of "%s", so its "%s" and "%n" are never interpreted.
    EXPECT_EQ(events[3], "%s => 50% done %s %n");
}

TEST_F(RaiseFatalTest, FailedAssertWritesOneLineAndGoesOn) {
    const char* pointer = nullptr;
    // Counts on the Assert standing on the very next line, so nothing may be put between the two.
    const int assertLine = __LINE__ + 1;
    Assert(pointer != nullptr, "pointer != nullptr");
    const std::vector<std::string> expected = {
        "Assert failed in %s line %d, expression string %s => Assert failed in tests/errors_test.cpp line " +
        std::to_string(assertLine) + ", expression string pointer != nullptr"};
    EXPECT_EQ(events, expected);
}

TEST_F(RaiseFatalTest, HoldingAssertWritesNothing) {
    const int value = 3;
    Assert(value == 3, "value == 3");
    EXPECT_TRUE(events.empty());
}

}  // namespace
