/*
 * Checks a track without changing it and gathers text in two lists, measurements and problems. A
 * single problem makes playsAsMeant() false, so a harmless remark belongs in the lines.
 * InspectTrack goes from the whole track to the range of each field and then to the steps between
 * neighbouring keys; the later stages pass over non-finite values, so one bad key doesn't spoil
 * the other figures. The size report needs only a byte count, so it can be made without any keys.
 */
#include "tools/track_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shotrig/shotrig_api.h"

namespace tools {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTrackKeysPerSecond = kKeysPerSecond;

// printf's text for NaN and infinities differs between C libraries; these read the same everywhere.
std::string Number(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

}  // namespace

TrackReport InspectTrack(const TrackData& track) {
    TrackReport report;
    const size_t count = track.keys.size();
    report.lines.push_back("keys: " + std::to_string(count));
    // Keys bound intervals, so 151 keys last 150 / 15 = 10 s. The guard also keeps count - 1 from
    // wrapping round when the track is empty.
    const double pass = count >= 2 ? static_cast<double>(count - 1) / kTrackKeysPerSecond : 0.0;
    report.lines.push_back("one pass: " + Number(pass) + " s at 15 keys a second");
    if (track.trailingBytes != 0) {
        report.problems.push_back(
            "trailing bytes: " + std::to_string(track.trailingBytes) +
            " after the last whole key are ignored; the file is not a whole number of keys");
    }
    if (count < 2) {
        report.problems.push_back("fewer than two keys: playback needs two keys to blend between");
    }
    const std::string nonFinite = NonFiniteProblem(track);
    if (!nonFinite.empty()) {
        report.problems.push_back(nonFinite);
    }
    // Leaves only after the checks above, so an empty track still reports its problems.
    if (count == 0) {
        return report;
    }
    double low[6], high[6];
    // Each range starts inside out, so the first finite value sets both ends. A field without one
    // keeps low above high, which the angle loop below takes as nothing to print.
    for (size_t field = 0; field < 6; ++field) {
        low[field] = HUGE_VAL;
        high[field] = -HUGE_VAL;
    }
    for (const CameraKey& key : track.keys) {
        const auto values = KeyFields(key);
        for (size_t field = 0; field < 6; ++field) {
            if (std::isfinite(values[field])) {
                low[field] = std::min(low[field], static_cast<double>(values[field]));
                high[field] = std::max(high[field], static_cast<double>(values[field]));
            }
        }
    }
    if (low[0] <= high[0]) {
        report.lines.push_back("position x: " + Number(low[0]) + " to " + Number(high[0]));
        report.lines.push_back("position y: " + Number(low[1]) + " to " + Number(high[1]));
        report.lines.push_back("position z: " + Number(low[2]) + " to " + Number(high[2]));
    }
    const char* angleNames[3] = {"angle x", "angle y", "angle z"};
    for (size_t field = 3; field < 6; ++field) {
        if (low[field] > high[field]) {
            continue;
        }
        report.lines.push_back(std::string(angleNames[field - 3]) + ": " + Number(low[field]) + " to " +
                               Number(high[field]) + " rad");
        // The blend adds or takes 2 pi once; angles beyond one turn either way blend the long way.
        if (low[field] < -kTwoPi || high[field] >= kTwoPi) {
            report.problems.push_back(std::string(angleNames[field - 3]) +
                                      " leaves [-2 pi, 2 pi): such angles blend along the wrong arc");
        }
    }
    // Two keys give a single step, which would be its own median and could never stand out.
    if (count >= 3) {
        std::vector<double> steps;
        for (size_t index = 1; index < count; ++index) {
            double sum = 0;
            for (size_t field = 0; field < 3; ++field) {
                const double delta = static_cast<double>(KeyFields(track.keys[index])[field]) -
                                     static_cast<double>(KeyFields(track.keys[index - 1])[field]);
                sum += delta * delta;
            }
            // Non-finite steps stay in this list so that steps[i] remains the step from key i to
            // key i + 1, as the messages number them.
            steps.push_back(std::sqrt(sum));
        }
        std::vector<double> sorted;
        for (double step : steps) {
            if (std::isfinite(step)) {
                sorted.push_back(step);
            }
        }
        std::sort(sorted.begin(), sorted.end());
        // For an even count this is the upper of the middle two. Steps 1, 1, 1, 50 give a median
        // of 1 and a limit of 10, so only the 50 is reported; a mean would be pulled up by the
        // jump itself.
        const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
        // The floor matters when the camera mostly stands still: with a median of 0, any tiny
        // movement would otherwise count as a jump.
        const double limit = std::max(10.0 * median, 1e-6);
        size_t jumps = 0;
        for (size_t index = 0; index < steps.size(); ++index) {
            if (std::isfinite(steps[index]) && steps[index] > limit) {
                if (jumps < 5) {
                    report.problems.push_back("jump between keys " + std::to_string(index) + " and " +
                                              std::to_string(index + 1) + ": " + Number(steps[index]) +
                                              " units against a usual step of " + Number(median) +
                                              "; it plays as a sweep over 1/15 s");
                }
                // Counts past the five that are spelled out, so 8 jumps end with "and 3 more
                // jumps".
                ++jumps;
            }
        }
        if (jumps > 5) {
            report.problems.push_back("and " + std::to_string(jumps - 5) + " more jumps");
        }
        report.lines.push_back("usual step between keys: " + Number(median) + " units");
    }
    return report;
}

std::string NonFiniteProblem(const TrackData& track) {
    size_t nonFinite = 0;
    size_t firstBad = 0;
    for (size_t index = 0; index < track.keys.size(); ++index) {
        for (float value : KeyFields(track.keys[index])) {
            if (!std::isfinite(value)) {
                // Holds the first bad key, since the count is zero only then. The count is of
                // values, not keys: two NaNs in one key add 2.
                firstBad = nonFinite == 0 ? index : firstBad;
                ++nonFinite;
            }
        }
    }
    if (nonFinite == 0) {
        return "";
    }
    return "non-finite values: " + std::to_string(nonFinite) + ", the first in key " +
           std::to_string(firstBad) +
           "; the rig will not play this track: it loads no key of a track that holds NaN or an infinity";
}

// Doesn't test the size itself; the caller must already know that it is at least 2147483648, one
// more than a signed 32-bit number holds.
TrackReport InspectUnplayableSize(uint64_t bytes) {
    TrackReport report;
    report.lines.push_back("bytes: " + std::to_string(bytes));
    report.problems.push_back(
        "the file is 2 GiB or more: the host reads a track's size as a signed 32-bit number, so it plays as "
        "no "
        "keys");
    return report;
}

}  // namespace tools
