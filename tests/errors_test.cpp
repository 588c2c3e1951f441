#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common_h/exs.h"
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
    const std::string longest(291, 'x');
    const std::string tooLong = std::string(291, 'y') + "overflow";
    const ExsTextCase cases[] = {
        {"null text", nullptr, "EXS( unknown )"},
        {"empty text", "", ""},
        {"plain text", "No service", "No service"},
        {"291 characters", longest.c_str(), longest},
        {"longer than fits", tooLong.c_str(), std::string(291, 'y')},
    };
    for (const auto& c : cases) {
        _EXS exs(7, c.text);
        EXPECT_EQ(exs.code, 7) << c.label;
        EXPECT_EQ(std::string(exs.text), c.expected) << c.label;
        EXPECT_EQ(exs.text[std::strlen(exs.text)], '\0') << c.label;
    }
}

TEST(Exs, TextOfExactly291CharactersEndsInTheLastByte) {
    const std::string longest(291, 'z');
    _EXS exs(0, longest.c_str());
    EXPECT_EQ(exs.text[290], 'z');
    EXPECT_EQ(exs.text[291], '\0');
}

TEST(Exs, LayoutIsTheHosts) {
    EXPECT_EQ(sizeof(_EXS), 296u);
    EXPECT_EQ(offsetof(_EXS, code), 292u);
}

class RaiseFatalTest : public HostDoublesTest {};

TEST_F(RaiseFatalTest, TracesThenThrowsWithCodeZero) {
    const int raiseLine = __LINE__ + 10;
    {
        InSequence order;
        EXPECT_CALL(system, ExceptionRaised()).Times(1);
        EXPECT_CALL(system, TraceLine(std::string("User Rised Exception"), std::string("User Rised Exception")));
        EXPECT_CALL(system, TraceLine(std::string("%s line %d"),
                                      std::string("tests/errors_test.cpp line ") + std::to_string(raiseLine)));
        EXPECT_CALL(system, TraceLine(std::string("\"No service: dx8render\""), std::string("\"No service: dx8render\"")));
    }
    try {
        RaiseFatal("\"No service: dx8render\"");
        FAIL() << "RaiseFatal returned";
    } catch (const _EXS& raised) {
        EXPECT_EQ(raised.code, 0);
        EXPECT_STREQ(raised.text, "\"No service: dx8render\"");
    }
}

TEST_F(RaiseFatalTest, MessageWithPercentIsNeverUsedAsAFormat) {
    EXPECT_CALL(system, TraceLine(_, _)).Times(2);
    EXPECT_CALL(system, TraceLine(std::string("%s"), std::string("50% done %s %n")));
    EXPECT_THROW(RaiseFatal("50% done %s %n"), _EXS);
}

TEST_F(RaiseFatalTest, FailedAssertWritesOneLineAndGoesOn) {
    const int assertLine = __LINE__ + 5;
    EXPECT_CALL(system, TraceLine(std::string("Assert failed in %s line %d, expression string %s"),
                                  "Assert failed in tests/errors_test.cpp line " + std::to_string(assertLine) +
                                      ", expression string pointer != nullptr")).Times(1);
    const char* pointer = nullptr;
    Assert(pointer != nullptr);
    EXPECT_CALL(system, ExceptionRaised()).Times(0);
}

TEST_F(RaiseFatalTest, HoldingAssertWritesNothing) {
    EXPECT_CALL(system, TraceLine(_, _)).Times(0);
    const int value = 3;
    Assert(value == 3);
}

}  // namespace
