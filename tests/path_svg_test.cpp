#include "tools/path_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <regex>

namespace {

using pathplot::PathPicture;
using pathplot::PathSample;
using pathplot::Point3;

// What an XML reader needs of the characters: UTF-8 throughout, no control characters but line
// ends, and every & starting one of the five entities.
::testing::AssertionResult WellFormedCharacters(const std::string& svg) {
    for (size_t index = 0; index < svg.size();) {
        const auto byte = static_cast<unsigned char>(svg[index]);
        if (byte == '&') {
            bool known = false;
            for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
                known = known || svg.compare(index, std::strlen(entity), entity) == 0;
            }
            if (!known) {
                return ::testing::AssertionFailure() << "bare & at " << index;
            }
        }
        if (byte < 0x20 && byte != '\n') {
            return ::testing::AssertionFailure() << "control character " << int(byte) << " at " << index;
        }
        size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || index + length > svg.size()) {
            return ::testing::AssertionFailure() << "not UTF-8 at " << index;
        }
        for (size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(svg[index + next]) & 0xC0) != 0x80) {
                return ::testing::AssertionFailure() << "not UTF-8 at " << index;
            }
        }
        index += length;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> Labels(const std::string& svg, const std::string& anchor) {
    const std::regex label("text-anchor=\"" + anchor + "\" font-size=\"11\">([^<]*)<");
    std::vector<std::string> labels;
    for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) {
        labels.push_back((*it)[1]);
    }
    return labels;
}

PathPicture PictureOf(const std::vector<Point3>& eyes) {
    PathPicture picture;
    picture.title = "path";
    for (const Point3& eye : eyes) {
        picture.samples.push_back({eye, Point3{eye.x + 1, eye.y, eye.z}});
    }
    return picture;
}

TEST(PathSvg, TickLabelsAreRoundNumbersAndEachAxisHasItsOwn) {
    // x and z over 0..10, y over 100..101: the side view's vertical ticks are about y, not x.
    const std::string svg = pathplot::RenderSvg(PictureOf({{0, 100, 0}, {10, 101, 10}}));
    const std::vector<std::string> across = {"0", "2", "4", "6", "8", "10"};
    std::vector<std::string> bothPanels = across;
    bothPanels.insert(bothPanels.end(), across.begin(), across.end());
    EXPECT_EQ(Labels(svg, "middle"), bothPanels);
    EXPECT_EQ(Labels(svg, "end"), (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "96", "98", "100",
                                                            "102", "104", "106"}));
}

TEST(PathSvg, TicksEndAndStayFewForAnyFiniteRange) {
    const std::vector<std::vector<Point3>> paths = {
        {{0, 0, 1e17}, {16, 1, 1e17 + 16}},
        {{1e17, 2e15, 0}, {1e17, 2e15, 0}},
        {{-1e308, 0, 0}, {1e308, 0, 0}},
        {{-DBL_MAX, DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX, DBL_MAX}},
        {{1e-300, 0, 0}, {2e-300, 0, 0}},
        {{DBL_TRUE_MIN, 0, 0}},
        {{5, 5, 5}, {5, 5, 5}},
        {},
    };
    for (const auto& eyes : paths) {
        const std::string svg = pathplot::RenderSvg(PictureOf(eyes));
        const size_t ticks = Labels(svg, "middle").size() + Labels(svg, "end").size();
        EXPECT_LE(ticks, 4u * 41u) << eyes.size();
        EXPECT_EQ(svg.find("nan"), std::string::npos) << svg.substr(0, 2000);
        EXPECT_EQ(svg.find("inf"), std::string::npos) << svg.substr(0, 2000);
        EXPECT_TRUE(WellFormedCharacters(svg));
    }
}

TEST(PathSvg, NonFiniteCoordinatesAreLeftOutAndSaidSo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    PathPicture picture = PictureOf({{0, 0, 0}, {nan, 0, 0}, {1, 1, 1}, {0, -inf, 0}, {2, 2, 2}});
    picture.samples[2].target = Point3{nan, 0, 0};
    picture.model = Point3{0, inf, 0};
    const std::string svg = pathplot::RenderSvg(picture);
    EXPECT_NE(svg.find("2 of 5 samples have non-finite coordinates and are left out"), std::string::npos);
    EXPECT_NE(svg.find("the model's position is not finite"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    // The three finite eyes make the path in each view.
    const std::regex polyline("<polyline[^>]*points=\"([^\"]*)\"");
    for (std::sregex_iterator it(svg.begin(), svg.end(), polyline), end; it != end; ++it) {
        const std::string points = (*it)[1];
        EXPECT_EQ(std::count(points.begin(), points.end(), ','), 3) << points;
    }
}

TEST(PathSvg, TextIsEscapedIntoWellFormedXml) {
    struct Case {
        std::string title;
        std::string kept;
    } cases[] = {
        {"a<b & \"c\" 'd'", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;"},
        {"esc\x1b[31mred", "esc\xEF\xBF\xBD[31mred"},
        {"bad \xff\xfe utf8", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8"},
        {std::string("nul\0in", 6), "nul\xEF\xBF\xBDin"},
        {"surrogate \xED\xA0\x80!", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"kept \xC3\xBC\xE2\x82\xAC", "kept \xC3\xBC\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        PathPicture picture = PictureOf({{0, 0, 0}, {1, 1, 1}});
        picture.title = c.title;
        picture.subtitle = c.title;
        picture.units = c.title;
        const std::string svg = pathplot::RenderSvg(picture);
        EXPECT_TRUE(WellFormedCharacters(svg)) << c.kept;
        EXPECT_NE(svg.find(">" + c.kept + "</text>"), std::string::npos) << c.kept;
    }
}

}  // namespace
