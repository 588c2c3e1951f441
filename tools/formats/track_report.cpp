#include "tools/formats/track_report.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "rules/clock.h"
#include "rules/matrix.h"
#include "rules/shotrig_api.h"
#include "rules/track_limits.h"
#include "tools/text/float_text.h"

namespace tools {

namespace {

// The blend turns an angle below zero once; angles beyond one turn either way blend the long way.
constexpr double kTurn = 2 * kPiDouble;
// Half the largest float. Playback subtracts one key's angle from the next one's, and the
// model's world matrix adds a turned position (up to its length) to the model's place: within
// this bound neither can leave the floats, above it a game that unmasks overflow traps.
constexpr double kLargestSafeValue = FLT_MAX / 2.0;
// Jumps listed one by one before the rest are counted.
constexpr size_t kListedJumps = 5;

using Check = void (*)(const TrackData& track, TrackReport* report);

void Tell(TrackReport* report, std::string text) {
    report->problems.push_back(TrackProblem{std::move(text)});
}
void TellAt(TrackReport* report, std::string text, size_t first, size_t last) {
    report->problems.push_back(TrackProblem{std::move(text), true, first, last});
}

// The first key that holds a value that is not finite; the key count when there is none.
size_t FirstNonFiniteKey(const TrackData& track) {
    for (size_t index = 0; index < track.keys.size(); ++index) {
        if (HoldsNonFinite(&track.keys[index], kCameraKeySize / sizeof(float))) {
            return index;
        }
    }
    return track.keys.size();
}

void CountKeys(const TrackData& track, TrackReport* report) {
    const size_t count = track.keys.size();
    report->lines.push_back("keys: " + std::to_string(count));
    const double pass = PassSeconds(count);
    report->lines.push_back("one pass: " + ShortNumberText(pass) + " s at 15 keys a second");
}

void CheckTrailingBytes(const TrackData& track, TrackReport* report) {
    if (track.trailingBytes != 0) {
        Tell(report, "trailing bytes: " + std::to_string(track.trailingBytes) +
                         " after the last whole key are ignored; the file is not a whole number of keys");
    }
}

void CheckTwoKeys(const TrackData& track, TrackReport* report) {
    if (track.keys.size() < 2) {
        Tell(report, "fewer than two keys: playback needs two keys to blend between");
    }
}

void CheckFinite(const TrackData& track, TrackReport* report) {
    const std::string problem = NonFiniteProblem(track);
    if (!problem.empty()) {
        const size_t first = FirstNonFiniteKey(track);
        TellAt(report, problem, first, first);
    }
}

// Keys whose values playback could overflow on: an angle beyond the bound either way, or a
// position farther than the bound from the model. Keys with NaN or an infinity are CheckFinite's.
void CheckOverflow(const TrackData& track, TrackReport* report) {
    size_t count = 0;
    size_t first = 0;
    for (size_t index = 0; index < track.keys.size(); ++index) {
        const CameraKey& key = track.keys[index];
        if (HoldsNonFinite(&key, kCameraKeySize / sizeof(float))) {
            continue;
        }
        const double length =
            std::sqrt(static_cast<double>(key.x) * key.x + static_cast<double>(key.y) * key.y +
                      static_cast<double>(key.z) * key.z);
        const bool large = length > kLargestSafeValue || std::fabs(key.ax) > kLargestSafeValue ||
                           std::fabs(key.ay) > kLargestSafeValue || std::fabs(key.az) > kLargestSafeValue;
        if (large) {
            first = count == 0 ? index : first;
            ++count;
        }
    }
    if (count != 0) {
        TellAt(
            report,
            "values too large to play: " + std::to_string(count) + (count == 1 ? " key" : " keys") +
                " with an angle beyond 1.7e38 or a position farther than 1.7e38 from the model, the first "
                "key " +
                std::to_string(first) +
                "; playback can overflow on them (a trap in a game that unmasks floating-point exceptions)",
            first, first);
    }
}

// The range of each field over its finite values, and the angles the blend cannot take.
void CheckBounds(const TrackData& track, TrackReport* report) {
    double low[kKeyFields], high[kKeyFields];
    std::fill(low, low + kKeyFields, HUGE_VAL);
    std::fill(high, high + kKeyFields, -HUGE_VAL);
    for (const CameraKey& key : track.keys) {
        const auto values = KeyFields(key);
        for (size_t field = 0; field < kKeyFields; ++field) {
            if (std::isfinite(values[field])) {
                low[field] = std::min(low[field], static_cast<double>(values[field]));
                high[field] = std::max(high[field], static_cast<double>(values[field]));
            }
        }
    }
    const auto range = [&](size_t field) {
        return ShortNumberText(low[field]) + " to " + ShortNumberText(high[field]);
    };
    if (low[0] <= high[0]) {
        report->lines.push_back("position x: " + range(0));
        report->lines.push_back("position y: " + range(1));
        report->lines.push_back("position z: " + range(2));
    }
    const char* angleNames[3] = {"angle x", "angle y", "angle z"};
    for (size_t field = 3; field < kKeyFields; ++field) {
        if (low[field] > high[field]) {
            continue;
        }
        report->lines.push_back(std::string(angleNames[field - 3]) + ": " + range(field) + " rad");
        if (low[field] < -kTurn || high[field] >= kTurn) {
            const auto leaves = std::find_if(track.keys.begin(), track.keys.end(), [&](const CameraKey& key) {
                const double value = KeyFields(key)[field];
                return std::isfinite(value) && (value < -kTurn || value >= kTurn);
            });
            const size_t first = static_cast<size_t>(leaves - track.keys.begin());
            TellAt(report,
                   std::string(angleNames[field - 3]) +
                       " leaves [-2 pi, 2 pi): such angles blend along the wrong arc",
                   first, first);
        }
    }
}

// Steps between keys far above the usual one play as a sweep within one fifteenth of a second.
void CheckSteps(const TrackData& track, TrackReport* report) {
    const size_t count = track.keys.size();
    if (count < 3) {
        return;
    }
    std::vector<double> steps;
    for (size_t index = 1; index < count; ++index) {
        double sum = 0;
        for (size_t field = 0; field < 3; ++field) {
            const double delta = static_cast<double>(KeyFields(track.keys[index])[field]) -
                                 static_cast<double>(KeyFields(track.keys[index - 1])[field]);
            sum += delta * delta;
        }
        steps.push_back(std::sqrt(sum));
    }
    std::vector<double> sorted;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(sorted),
                 [](double step) { return std::isfinite(step); });
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    const double limit = std::max(10.0 * median, 1e-6);
    size_t jumps = 0;
    for (size_t index = 0; index < steps.size(); ++index) {
        if (std::isfinite(steps[index]) && steps[index] > limit) {
            if (jumps < kListedJumps) {
                TellAt(report,
                       "jump between keys " + std::to_string(index) + " and " + std::to_string(index + 1) +
                           ": " + ShortNumberText(steps[index]) + " units against a usual step of " +
                           ShortNumberText(median) + "; it plays as a sweep over 1/15 s",
                       index, index + 1);
            }
            ++jumps;
        }
    }
    if (jumps > kListedJumps) {
        Tell(report, "and " + std::to_string(jumps - kListedJumps) + " more jumps");
    }
    report->lines.push_back("usual step between keys: " + ShortNumberText(median) + " units");
}

// In the order their lines and problems are told.
constexpr Check kChecks[] = {CountKeys,     CheckTrailingBytes, CheckTwoKeys, CheckFinite,
                             CheckOverflow, CheckBounds,        CheckSteps};

}  // namespace

TrackReport InspectTrack(const TrackData& track) {
    TrackReport report;
    for (const Check check : kChecks) {
        check(track, &report);
    }
    return report;
}

std::string NonFiniteProblem(const TrackData& track) {
    size_t nonFinite = 0;
    size_t firstBad = 0;
    for (size_t index = 0; index < track.keys.size(); ++index) {
        for (float value : KeyFields(track.keys[index])) {
            if (HoldsNonFinite(&value, 1)) {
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

TrackReport InspectUnplayableSize(uint64_t bytes) {
    TrackReport report;
    report.lines.push_back("bytes: " + std::to_string(bytes));
    report.problems.push_back(
        TrackProblem{std::string("the file is 2 GiB or more: ") + kTrackSizeLimitReason});
    return report;
}

}  // namespace tools
