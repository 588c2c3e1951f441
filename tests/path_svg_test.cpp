#include "tools/pictures/path_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

#include "tests/tolerances.h"

namespace {

using pathplot::PathPicture;
using pathplot::PathSample;
using Point3 = records::Point;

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
        {{0, 0, 1e17f}, {16, 1, 1e17f + 16}},
        {{1e17f, 2e15f, 0}, {1e17f, 2e15f, 0}},
        {{-1e38f, 0, 0}, {1e38f, 0, 0}},
        {{-FLT_MAX, FLT_MAX, -FLT_MAX}, {FLT_MAX, -FLT_MAX, FLT_MAX}},
        {{1e-38f, 0, 0}, {2e-38f, 0, 0}},
        {{FLT_TRUE_MIN, 0, 0}},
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

struct Point2 {
    double x;
    double y;
};

// The eye path of each view, in page coordinates: the top view's first, then the side view's.
std::vector<std::vector<Point2>> Polylines(const std::string& svg) {
    const std::regex polyline("<polyline[^>]*points=\"([^\"]*)\"");
    std::vector<std::vector<Point2>> lines;
    for (std::sregex_iterator it(svg.begin(), svg.end(), polyline), end; it != end; ++it) {
        std::istringstream points((*it)[1].str());
        std::vector<Point2>& line = lines.emplace_back();
        Point2 point{};
        char comma = 0;
        while (points >> point.x >> comma >> point.y) {
            line.push_back(point);
        }
    }
    return lines;
}

// The look lines of the views, start and end, in the order drawn (the legend's sample aside).
std::vector<std::pair<Point2, Point2>> LookLines(const std::string& svg) {
    const std::regex look(
        "^<line x1=\"([^\"]+)\" y1=\"([^\"]+)\" x2=\"([^\"]+)\" y2=\"([^\"]+)\" stroke=\"#e07b00\"");
    std::vector<std::pair<Point2, Point2>> lines;
    std::istringstream text(svg);
    std::smatch found;
    for (std::string line; std::getline(text, line);) {
        if (std::regex_search(line, found, look)) {
            lines.push_back(
                {{std::stod(found[1]), std::stod(found[2])}, {std::stod(found[3]), std::stod(found[4])}});
        }
    }
    return lines;
}

// The host's frame seen as it is: in the side view y runs up the page, in the top view (from
// above, the frame being left-handed) z does; both views keep one scale for both axes.
TEST(PathSvg, DrawsEachViewWithItsOwnAxesTheHostsWayUp) {
    PathPicture picture;
    // From the origin, looking up, to (4, 10, -3), looking along +z.
    picture.samples = {{{0, 0, 0}, Point3{0, 1, 0}}, {{4, 10, -3}, Point3{4, 10, -2}}};
    picture.lookEvery = 1;
    const std::string svg = pathplot::RenderSvg(picture);
    const std::vector<std::vector<Point2>> paths = Polylines(svg);
    ASSERT_EQ(paths.size(), 2u);
    struct View {
        const char* name;
        double rise;  // the second eye's up coordinate minus the first's, per unit of x
    } views[] = {{"top view (x, z)", -3.0 / 4.0}, {"side view (x, y)", 10.0 / 4.0}};
    for (size_t view = 0; view < 2; ++view) {
        ASSERT_EQ(paths[view].size(), 2u) << views[view].name;
        const Point2 first = paths[view][0];
        const Point2 second = paths[view][1];
        ASSERT_GT(second.x, first.x) << views[view].name << ": x runs to the right";
        // The page's y runs down, so a rise is a smaller y.
        EXPECT_NEAR((first.y - second.y) / (second.x - first.x), views[view].rise, kDrawingTolerance)
            << views[view].name;
    }
    // The only look lines: the second eye's +z in the top view, the first eye's +y in the side
    // view; each other look runs along the hidden axis and is a dot.
    const std::vector<std::pair<Point2, Point2>> looks = LookLines(svg);
    ASSERT_EQ(looks.size(), 2u) << svg;
    for (const auto& [from, to] : looks) {
        EXPECT_NEAR(to.x, from.x, kDrawingTolerance);
        EXPECT_LT(to.y, from.y) << "a look up the page";
    }
    EXPECT_NEAR(looks[0].first.x, paths[0][1].x, kDrawingTolerance);
    EXPECT_NEAR(looks[1].first.y, paths[1][0].y, kDrawingTolerance);
}

TEST(PathSvg, NonFiniteCoordinatesAreLeftOutAndSaidSo) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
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
