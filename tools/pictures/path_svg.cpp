/*
 * Turns the samples of a camera path into SVG text with two square panels side by side. RenderSvg
 * first makes a copy without non-finite points, on which the later arithmetic relies. Bounds then
 * gives the range on each axis, MakePanel turns two ranges into a scale, and Axes and DrawPath
 * place everything through the panel's X and Y. The parts go into one stream, and SVG paints in
 * that order, so what is written later covers what came before.
 */
#include "tools/pictures/path_svg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace pathplot {

namespace {

// Sizes and positions in the picture are in SVG user units, which the head makes equal to pixels.
constexpr double kPanelSize = 420;
constexpr double kMargin = 60;
// Room above the panels for the title at 30, the subtitle at 52, the note at 72 and the panel
// heading at 78.
constexpr double kTop = 90;
constexpr double kLegendHeight = 70;

// An interval in world units; Bounds uses low above high to mean that it is still empty.
struct Range {
    double low = 0;
    double high = 0;
};

// A tick's label; a tick a rounding step away from zero is zero.
std::string Number(double value) { return tools::ShortNumberText(std::fabs(value) < 1e-12 ? 0.0 : value); }

std::string Escape(const std::string& text) { return tools::XmlText(text); }

// A tick spacing of 1, 2 or 5 times a power of ten, about six ticks over twice halfSpan; 0 when
// there is nothing to mark.
double TickStep(double halfSpan) {
    const double raw = halfSpan / 3.0;
    // Written as a negation so that NaN is turned away along with zero and negative spans.
    if (!(raw > 0) || !std::isfinite(raw)) {
        return 0;
    }
    // With halfSpan 4, raw is 1.33 and power 1; 1 is too small, so the step is 2 and -4 to 4 gets
    // five ticks.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    // Reached when raw is more than 5 powers: halfSpan 21 gives raw 7 and a step of 10.
    return 10.0 * power;
}

// The ticks over [low, high] by index, so the count is bounded even where step is below the
// spacing of doubles round low and adding it would never move.
std::vector<double> Ticks(double low, double high, double step) {
    constexpr double kMostTicks = 40;
    std::vector<double> ticks;
    if (!(step > 0)) {
        return ticks;
    }
    // For -3 to 7 in steps of 2, first is -1 and last is 3, which gives the ticks -2, 0, 2, 4 and
    // 6.
    const double first = std::ceil(low / step);
    const double last = std::floor(high / step);
    // Comes before the cast below, so the count fits an int; an axis with too many ticks gets
    // none.
    if (!std::isfinite(first) || !std::isfinite(last) || !(last - first < kMostTicks)) {
        return ticks;
    }
    const int count = static_cast<int>(last - first) + 1;
    for (int index = 0; index < count; ++index) {
        // Near the largest doubles the product may round past it: such a tick is left out.
        const double tick = (first + index) * step;
        if (std::isfinite(tick)) {
            ticks.push_back(tick);
        }
    }
    return ticks;
}

// Both axes of a panel share one scale, so circles stay round. Positions are taken relative to
// the middle in halves, so no difference overflows whatever the coordinates.
struct Panel {
    double left;
    double top;
    // The middle of the panel in world units, with halfSpan the world distance from there to each
    // edge.
    double acrossMid;
    double upMid;
    double halfSpan;
    // Pixels per world unit, the same both ways.
    double scale;

    Range across() const { return {Low(acrossMid), High(acrossMid)}; }
    Range up() const { return {Low(upMid), High(upMid)}; }
    // With halfSpan 10 the scale is 21; for a middle of 5, the value 15 lands 210 right of the
    // centre, on the panel's edge.
    double X(double value) const { return left + kPanelSize / 2 + (value / 2 - acrossMid / 2) * 2 * scale; }
    // Subtracts, because y grows downward in SVG.
    double Y(double value) const { return top + kPanelSize / 2 - (value / 2 - upMid / 2) * 2 * scale; }

private:
    // The clamp keeps the ends finite, as Ticks marks nothing on an infinite range.
    double Low(double mid) const { return std::max(mid - halfSpan, -DBL_MAX); }
    double High(double mid) const { return std::min(mid + halfSpan, DBL_MAX); }
};

Panel MakePanel(double left, Range across, Range up) {
    // The wider axis decides for both: 0 to 10 across and 0 to 4 up give 5, then 5.75 with the
    // margin.
    double halfSpan = std::max(across.high / 2 - across.low / 2, up.high / 2 - up.low / 2);
    // A path that stands still has no extent; a half unit avoids dividing by zero for the scale.
    if (!(halfSpan > 5e-10)) {
        halfSpan = 0.5;
    }
    // The extra 15 percent keeps the path off the panel's border.
    halfSpan = std::min(halfSpan * 1.15, DBL_MAX);
    Panel panel{left, kTop, across.low / 2 + across.high / 2, up.low / 2 + up.high / 2, halfSpan, 0};
    panel.scale = (kPanelSize / 2) / halfSpan;
    return panel;
}

// Goes into the stream before DrawPath so that the grid lies under the path. Heading and units are
// escaped, but the axis names are written as they are and must hold no markup characters.
void Axes(std::ostringstream& svg, const Panel& panel, const std::string& acrossName,
          const std::string& upName, const std::string& units, const std::string& heading) {
    svg << "<rect x=\"" << panel.left << "\" y=\"" << panel.top << "\" width=\"" << kPanelSize
        << "\" height=\"" << kPanelSize << "\" fill=\"#fbfbfd\" stroke=\"#888\"/>\n";
    svg << "<text x=\"" << panel.left + kPanelSize / 2 << "\" y=\"" << panel.top - 12
        << "\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">" << Escape(heading)
        << "</text>\n";
    const Range across = panel.across();
    for (double tick : Ticks(across.low, across.high, TickStep(panel.halfSpan))) {
        const double x = panel.X(tick);
        svg << "<line x1=\"" << x << "\" y1=\"" << panel.top << "\" x2=\"" << x << "\" y2=\""
            << panel.top + kPanelSize << "\" stroke=\"#e4e4ea\"/>\n";
        svg << "<text x=\"" << x << "\" y=\"" << panel.top + kPanelSize + 16
            << "\" text-anchor=\"middle\" font-size=\"11\">" << Number(tick) << "</text>\n";
    }
    const Range up = panel.up();
    for (double tick : Ticks(up.low, up.high, TickStep(up.high / 2 - up.low / 2))) {
        const double y = panel.Y(tick);
        svg << "<line x1=\"" << panel.left << "\" y1=\"" << y << "\" x2=\"" << panel.left + kPanelSize
            << "\" y2=\"" << y << "\" stroke=\"#e4e4ea\"/>\n";
        // SVG places text by its baseline; 4 lower roughly centres the label on its line.
        svg << "<text x=\"" << panel.left - 6 << "\" y=\"" << y + 4
            << "\" text-anchor=\"end\" font-size=\"11\">" << Number(tick) << "</text>\n";
    }
    svg << "<text x=\"" << panel.left + kPanelSize / 2 << "\" y=\"" << panel.top + kPanelSize + 36
        << "\" text-anchor=\"middle\" font-size=\"12\">" << acrossName << " (" << Escape(units)
        << ")</text>\n";
    svg << "<text transform=\"translate(" << panel.left - 42 << "," << panel.top + kPanelSize / 2
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" << upName << " (" << Escape(units)
        << ")</text>\n";
}

double Pick(const records::Point& point, char axis) {
    // Any letter but x and y picks z.
    return static_cast<double>(axis == 'x' ? point.x : (axis == 'y' ? point.y : point.z));
}

// `across` and `up` must name the axes whose ranges the panel was made from, or the points land
// off the grid. lookEvery must not be 0, or the loop over the samples would never end.
void DrawPath(std::ostringstream& svg, const Panel& panel, const PathPicture& picture, char across, char up,
              size_t lookEvery) {
    const auto& samples = picture.samples;
    if (!samples.empty()) {
        svg << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"";
        for (const PathSample& sample : samples) {
            svg << panel.X(Pick(sample.eye, across)) << "," << panel.Y(Pick(sample.eye, up)) << " ";
        }
        svg << "\"/>\n";
    }
    const double lookLength = 28;
    for (size_t index = 0; index < samples.size(); index += lookEvery) {
        const PathSample& sample = samples[index];
        if (!sample.target) {
            continue;
        }
        // Halves and a rescale, so far-apart points give a direction rather than an overflow.
        double dx = Pick(*sample.target, across) / 2 - Pick(sample.eye, across) / 2;
        double dy = Pick(*sample.target, up) / 2 - Pick(sample.eye, up) / 2;
        const double largest = std::max(std::fabs(dx), std::fabs(dy));
        const double x = panel.X(Pick(sample.eye, across));
        const double y = panel.Y(Pick(sample.eye, up));
        // The differences are halves, so this stands for a distance under 1e-9 on both axes.
        if (largest < 5e-10) {
            // Looking straight along the hidden axis: a dot says so.
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"2.5\" fill=\"#e07b00\"/>\n";
            continue;
        }
        // Halves of 3 and 4 become 0.75 and 1 with length 1.25, so the line runs 16.8 across and
        // 22.4 up. All look lines are 28 long: they show direction, not distance.
        dx /= largest;
        dy /= largest;
        const double length = std::hypot(dx, dy);
        svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + dx / length * lookLength
            << "\" y2=\"" << y - dy / length * lookLength
            << "\" stroke=\"#e07b00\" stroke-width=\"1.5\" marker-end=\"url(#arrow)\"/>\n";
    }
    if (!samples.empty()) {
        const records::Point& first = samples.front().eye;
        const records::Point& last = samples.back().eye;
        // The end first and the start as a ring over it, so a closed loop shows both.
        svg << "<rect x=\"" << panel.X(Pick(last, across)) - 4 << "\" y=\"" << panel.Y(Pick(last, up)) - 4
            << "\" width=\"8\" height=\"8\" fill=\"#c62828\"/>\n";
        svg << "<circle cx=\"" << panel.X(Pick(first, across)) << "\" cy=\"" << panel.Y(Pick(first, up))
            << "\" r=\"7\" fill=\"none\" stroke=\"#2a9d3a\" stroke-width=\"2.5\"/>\n";
    }
    if (picture.model) {
        // A diamond reaching 7 to each side of the model's position.
        const double x = panel.X(Pick(*picture.model, across));
        const double y = panel.Y(Pick(*picture.model, up));
        svg << "<polygon points=\"" << x << "," << y - 7 << " " << x + 7 << "," << y << " " << x << ","
            << y + 7 << " " << x - 7 << "," << y << "\" fill=\"#6a1b9a\"/>\n";
    }
}

bool Finite(const records::Point& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

// What can be drawn: eyes and targets with finite coordinates only.
PathPicture Drawable(const PathPicture& picture, size_t* leftOut) {
    // The copy keeps the titles, units, model and spacing; just the samples are gathered anew.
    PathPicture drawable = picture;
    drawable.samples.clear();
    *leftOut = 0;
    for (PathSample sample : picture.samples) {
        if (!Finite(sample.eye)) {
            ++*leftOut;
            continue;
        }
        // The eye still belongs to the path, so the sample stays without its look line and is not
        // counted in leftOut.
        if (sample.target && !Finite(*sample.target)) {
            sample.target.reset();
        }
        drawable.samples.push_back(sample);
    }
    if (picture.model && !Finite(*picture.model)) {
        drawable.model.reset();
    }
    return drawable;
}

}  // namespace

// The ranges of the eye path and the model on each axis; -1 to 1 where nothing is drawn.
void Bounds(const PathPicture& picture, Range* xs, Range* ys, Range* zs) {
    *xs = *ys = *zs = Range{HUGE_VAL, -HUGE_VAL};
    // The ranges start inside out, so the first point sets both ends of each.
    auto include = [&](const records::Point& point) {
        for (const auto& [range, value] :
             {std::pair<Range*, float>{xs, point.x}, {ys, point.y}, {zs, point.z}}) {
            range->low = std::min(range->low, static_cast<double>(value));
            range->high = std::max(range->high, static_cast<double>(value));
        }
    };
    // Targets are not included: a far one would shrink the path, and look lines have a fixed
    // length anyway. Samples near an edge may therefore have lines that cross the border.
    for (const PathSample& sample : picture.samples) {
        include(sample.eye);
    }
    if (picture.model) {
        include(*picture.model);
    }
    // Testing x is enough, since include widens all three ranges together.
    if (xs->low > xs->high) {
        *xs = *ys = *zs = Range{-1, 1};
    }
}

// Must be written first, as an XML declaration has to open the document. It leaves the svg element
// open for RenderSvg to close, and defines the arrow marker that the look lines and the legend
// refer to by id.
void WriteHead(std::ostringstream& svg, const PathPicture& picture, double width, double height) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n";
    svg << "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" "
           "markerHeight=\"6\" orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" "
           "fill=\"#e07b00\"/>"
           "</marker></defs>\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << width / 2
        << "\" y=\"30\" text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\">"
        << Escape(picture.title) << "</text>\n";
    svg << "<text x=\"" << width / 2 << "\" y=\"52\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
        << Escape(picture.subtitle) << "</text>\n";
}

// A word, in the picture and in a comment, of the samples and the model left out.
void WriteLeftOutNote(std::ostringstream& svg, const PathPicture& original, const PathPicture& picture,
                      size_t leftOut, double width) {
    // The note is built from counts and fixed words, so it needs no escaping and holds no double
    // hyphen, which XML forbids inside a comment. If just the model is dropped, it begins with "0
    // of".
    if (leftOut != 0 || (original.model && !picture.model)) {
        std::string note = std::to_string(leftOut) + " of " + std::to_string(original.samples.size()) +
                           " samples have non-finite coordinates and are left out";
        if (original.model && !picture.model) {
            note += "; the model's position is not finite and is not drawn";
        }
        svg << "<!-- " << note << " -->\n";
        svg << "<text x=\"" << width / 2
            << "\" y=\"72\" text-anchor=\"middle\" font-size=\"13\" fill=\"#c62828\">" << note << "</text>\n";
    }
}

void WriteLegend(std::ostringstream& svg, const PathPicture& picture, size_t lookEvery) {
    const double legendY = kTop + kPanelSize + 62;
    double legendX = kMargin + 10;
    auto entry = [&](const std::string& glyph, const std::string& label) {
        svg << "<g transform=\"translate(" << legendX << "," << legendY << ")\">" << glyph
            << "<text x=\"22\" y=\"5\" "
            << "font-size=\"12\">" << Escape(label) << "</text></g>\n";
        // Text is not measured here: each byte counts as 7 wide, plus 40 for glyph and gap. "eye
        // path" moves the next entry on by 96.
        legendX += 40 + 7.0 * static_cast<double>(label.size());
    };
    entry("<line x1=\"0\" y1=\"0\" x2=\"16\" y2=\"0\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>", "eye path");
    entry(
        "<line x1=\"0\" y1=\"0\" x2=\"16\" y2=\"0\" stroke=\"#e07b00\" stroke-width=\"1.5\" "
        "marker-end=\"url(#arrow)\"/>",
        "look direction (every " + std::to_string(lookEvery) + " samples)");
    entry("<circle cx=\"8\" cy=\"0\" r=\"6\" fill=\"none\" stroke=\"#2a9d3a\" stroke-width=\"2.5\"/>",
          "start");
    entry("<rect x=\"4\" y=\"-4\" width=\"8\" height=\"8\" fill=\"#c62828\"/>", "end");
    // Tests the cleaned picture, so a model that was dropped gets no entry either.
    if (picture.model) {
        entry("<polygon points=\"8,-7 15,0 8,7 1,0\" fill=\"#6a1b9a\"/>", "followed model");
    }
}

std::string RenderSvg(const PathPicture& original) {
    size_t leftOut = 0;
    // From here on `original` serves the note alone; drawing from it could put NaN into the
    // picture.
    const PathPicture picture = Drawable(original, &leftOut);
    Range xs, ys, zs;
    Bounds(picture, &xs, &ys, &zs);
    // Aims at about 24 look lines: 240 samples give every 10th, and fewer than 48 give every one.
    const size_t lookEvery =
        picture.lookEvery != 0 ? picture.lookEvery : std::max<size_t>(1, picture.samples.size() / 24);

    // Comes to 1040: the panels span 70 to 490 and 560 to 980, and the gaps at their left hold the
    // tick labels and the upright axis name.
    const double width = 2 * kPanelSize + 3 * kMargin + 20;
    const double height = kTop + kPanelSize + 50 + kLegendHeight;
    // Both panels show x across, but each has its own scale, set by its wider axis.
    const Panel top = MakePanel(kMargin + 10, xs, zs);
    const Panel side = MakePanel(2 * kMargin + kPanelSize + 20, xs, ys);

    std::ostringstream svg;
    WriteHead(svg, picture, width, height);
    WriteLeftOutNote(svg, original, picture, leftOut, width);
    Axes(svg, top, "x", "z", picture.units, "Top view (x, z)");
    Axes(svg, side, "x", "y", picture.units, "Side view (x, y)");
    DrawPath(svg, top, picture, 'x', 'z', lookEvery);
    DrawPath(svg, side, picture, 'x', 'y', lookEvery);

    WriteLegend(svg, picture, lookEvery);
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace pathplot
