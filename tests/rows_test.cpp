// The rows' numbers and their assembly: the text of every float is printf's "%.9g", with the
// words of its own for NaN and the infinities, and a row of the longest numbers still fits.
#include "tools/formats/rows.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "records/frame_record.h"
#include "tools/text/float_text.h"

namespace {

float FromBits(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// What the text must be: "%.9g" as the C++ library defines it (printf's, in the C locale).
std::string Expected(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 9);
    return std::string(text, written.ptr);
}

std::string Written(float value) {
    // The room past the text is filled first, to show that nothing reaches beyond it.
    char text[tools::kFloatTextCapacity + 8];
    std::memset(text, '#', sizeof(text));
    const char* end = tools::WriteFloatText(text, value);
    EXPECT_LE(end - text, 15) << value;
    EXPECT_EQ(std::string(text + tools::kFloatTextCapacity, 8), std::string(8, '#')) << value;
    return std::string(static_cast<const char*>(text), end);
}

TEST(FloatText, TheTextOfEveryKindOfFloat) {
    const struct {
        uint32_t bits;
        const char* text;
    } cases[] = {
        {0x00000000, "0"},
        {0x80000000, "-0"},
        {0x3F800000, "1"},
        {0xBF800000, "-1"},
        {0x3DCCCCCD, "0.100000001"},
        {0x40200000, "2.5"},
        {0x4B800000, "16777216"},
        {0x4CEB79A3, "123456792"},
        {0x4E6E6B28, "1e+09"},
        {0x4E6E6B27, "999999936"},
        {0x4CBEBC20, "100000000"},
        {0x4D000000, "134217728"},
        {0x38D1B717, "9.99999975e-05"},
        {0x38D1B718, "0.000100000005"},
        {0x3A83126F, "0.00100000005"},
        {0x33D6BF95, "1.00000001e-07"},
        {0x00000001, "1.40129846e-45"},
        {0x80000001, "-1.40129846e-45"},
        {0x007FFFFF, "1.17549421e-38"},
        {0x00800000, "1.17549435e-38"},
        {0x7F7FFFFF, "3.40282347e+38"},
        {0xFF7FFFFF, "-3.40282347e+38"},
        // Near halfway between two nine-digit numbers, where only exact arithmetic decides.
        {0x00128D49, "1.7037225e-39"},
        {0x00D49CEE, "1.95254209e-38"},
        {0x7F800000, "inf"},
        {0xFF800000, "-inf"},
        {0x7FC00000, "nan"},
        {0xFFC00000, "nan"},
        {0x7F800001, "nan"},
        {0xFFFFFFFF, "nan"},
    };
    for (const auto& c : cases) {
        const float value = FromBits(c.bits);
        EXPECT_EQ(Written(value), c.text) << std::hex << c.bits;
        EXPECT_EQ(tools::FloatText(value), c.text) << std::hex << c.bits;
#if defined(__GLIBC__)
        if (std::isfinite(value)) {
            char text[40];
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
            EXPECT_EQ(std::string(text), c.text) << std::hex << c.bits;
        }
#endif
    }
}

// Floats spread over every exponent, and every float around the places where the text changes
// its form or its number of digits.
TEST(FloatText, MatchesNineDigitsOfTheCLibraryAcrossTheFloats) {
    size_t differing = 0;
    const auto check = [&differing](uint32_t bits) {
        const float value = FromBits(bits);
        const std::string expected = Expected(value);
        if (Written(value) != expected && ++differing <= 10) {
            ADD_FAILURE() << std::hex << bits << ": " << Written(value) << " instead of " << expected;
        }
    };
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
        check(static_cast<uint32_t>(bits));
    }
    const float edges[] = {1e-5f,
                           1e-4f,
                           1e-3f,
                           1.0f,
                           10.0f,
                           1e8f,
                           1e9f,
                           16777216.0f,
                           1e-38f,
                           std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::max()};
    for (float edge : edges) {
        uint32_t middle = 0;
        std::memcpy(&middle, &edge, sizeof(middle));
        for (uint32_t bits = middle - std::min<uint32_t>(middle, 3000); bits <= middle + 3000; ++bits) {
            check(bits);
            check(bits | 0x80000000u);
        }
    }
    EXPECT_EQ(differing, 0u);
}

// The numbers of messages: six or nine digits of a double, and the same words for NaN and the
// infinities whatever the C library (glibc writes "-nan", MinGW's runtime other texts).
TEST(NumberText, SixOrNineDigitsAndTheSameWordsForValuesThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* shortText;
        const char* longText;
    } cases[] = {
        {0.0, "0", "0"},
        {-0.0, "-0", "-0"},
        {1.0 / 3.0, "0.333333", "0.333333333"},
        {-2.5, "-2.5", "-2.5"},
        {123456789.0, "1.23457e+08", "123456789"},
        {1e-7, "1e-07", "1e-07"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        {std::nan(""), "nan", "nan"},
        {-std::nan(""), "nan", "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools::ShortNumberText(c.value), c.shortText) << c.longText;
        EXPECT_EQ(tools::LongNumberText(c.value), c.longText) << c.longText;
    }
}

TEST(Rows, AppendedAfterWhatIsThereAndTheSameAsTheWholeRows) {
    records::FrameRecord frame;
    frame.frame = 12;
    frame.timeMs = 396;
    frame.camera = std::array<Vector3, 3>{Vector3{0.1f, -2.5f, 1e-7f}, Vector3{1, 2, 3}, Vector3{0, 1, 0}};
    records::Matrix16 fall = records::kIdentityMatrix;
    fall[12] = 1.7f;
    frame.attached[0] = fall;
    std::string out = "before\n";
    rows::AppendCsvRow(frame, &out);
    EXPECT_EQ(out, "before\n12,396,0.100000001,-2.5,1.00000001e-07,1,2,3,0,1,0");
    EXPECT_EQ(out.substr(7), rows::CsvRow(frame));
    out = "x";
    rows::AppendJsonLine(frame, true, &out);
    EXPECT_EQ(
        out,
        "x{\"frame\": 12, \"time_ms\": 396, \"camera\": {\"eye\": [0.100000001,-2.5,1.00000001e-07], "
        "\"target\": [1,2,3], \"up\": [0,1,0]}, \"attached\": [[1,0,0,0,0,1,0,0,0,0,1,0,1.70000005,0,0,1], "
        "null]}");
    EXPECT_EQ(out.substr(1), rows::JsonLine(frame, true));
}

// Every number as long as a number's text gets: the row is whole, and JSON has null where a value
// is not finite while CSV writes its word.
TEST(Rows, TheLongestNumbersAndValuesThatAreNotFinite) {
    const float longest = -1.17549435e-38f;
    const float notFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    records::FrameRecord frame;
    frame.frame = std::numeric_limits<uint64_t>::max();
    frame.timeMs = std::numeric_limits<uint64_t>::max();
    frame.camera =
        std::array<Vector3, 3>{Vector3{longest, longest, longest}, Vector3{longest, longest, longest},
                               Vector3{notFinite[0], notFinite[1], notFinite[2]}};
    records::Matrix16 matrix;
    matrix.fill(longest);
    frame.attached[0] = matrix;
    frame.attached[1] = matrix;
    const std::string number = "-1.17549435e-38";
    const std::string most = "18446744073709551615";
    std::string csv = most + "," + most;
    for (int index = 0; index < 6; ++index) {
        csv += "," + number;
    }
    EXPECT_EQ(rows::CsvRow(frame), csv + ",nan,inf,-inf");
    std::string matrixText = "[" + number;
    for (int index = 1; index < 16; ++index) {
        matrixText += "," + number;
    }
    matrixText += "]";
    const std::string vector = "[" + number + "," + number + "," + number + "]";
    EXPECT_EQ(rows::JsonLine(frame, true),
              "{\"frame\": " + most + ", \"time_ms\": " + most + ", \"camera\": {\"eye\": " + vector +
                  ", \"target\": " + vector + ", \"up\": [null,null,null]}, \"attached\": [" + matrixText +
                  ", " + matrixText + "]}");
}

}  // namespace
