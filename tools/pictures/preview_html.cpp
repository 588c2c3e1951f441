/*
 * Builds a preview page by putting a title, JSON data and two scripts at four markers in an HTML
 * template. PageHead writes the data apart from the rows: settings, matrices, placed locators and
 * the poses of a motion. PageData and EmbeddedData each take off its last brace and add the rows,
 * as text or, for a long scene, as a Base64 block. RenderPage joins the compiled-in assets and
 * hands them to FillPage, and an empty result means that no page could be made.
 */
#include "tools/pictures/preview_html.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "rules/clock.h"
#include "rules/locator.h"
#include "rules/motion.h"
#include "tools/formats/row_block.h"
#include "tools/formats/rows.h"
#include "tools/pictures/preview_assets.h"
#include "tools/text/float_text.h"

namespace preview {

namespace {

// The markers of web/page/preview.html, each filled once, in this order.
constexpr const char* kMarkers[] = {"@@TITLE@@", "@@DATA@@", "@@THREE@@", "@@SCRIPT@@"};

std::string Joined(const AssetText& asset) {
    std::string text;
    for (size_t index = 0; index < asset.count; ++index) {
        text += asset.parts[index];
    }
    return text;
}

// Any bytes in, valid UTF-8 JSON out; "<" escaped so that "</script>" in a name stays text.
std::string String(const std::string& text) {
    // The replace handler turns invalid bytes into U+FFFD, where the default would throw.
    const std::string json =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string safe;
    safe.reserve(json.size());
    for (char c : json) {
        // The text is a single JSON string, so this escape is valid wherever "<" occurs and reads
        // back as the same character.
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string HtmlText(const std::string& text) {
    // Through JSON first, for the same UTF-8 repair as the data.
    const std::string valid = nlohmann::json::parse(String(text)).get<std::string>();
    std::string html;
    for (char c : valid) {
        // Both quotes are escaped too, so the result can stand in an attribute as well as between
        // tags.
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                html += c;
        }
    }
    return html;
}

// Past this many rows the page carries them as a block of numbers, which it reads many times
// faster than their text; fewer stay text a person can read in the page's source.
constexpr size_t kMostTextRows = 2000;

std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups of three: 4 bytes make 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // The cast to unsigned char comes first, since a negative char would spread its sign bits
        // over the other bytes.
        const uint32_t word = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) << 16) |
                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1]) << 8) |
                              static_cast<unsigned char>(bytes[at + 2]);
        // Takes six bits at a time from the top: "Man" becomes "TWFu".
        for (int digit = 3; digit >= 0; --digit) {
            text += kDigits[(word >> (6 * digit)) & 63u];
        }
    }
    // One or two bytes are left and padded to four characters: "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    if (at < bytes.size()) {
        uint32_t word = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) << 16);
        if (at + 1 < bytes.size()) {
            word |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1]) << 8);
        }
        text += kDigits[(word >> 18) & 63u];
        text += kDigits[(word >> 12) & 63u];
        text += at + 1 < bytes.size() ? kDigits[(word >> 6) & 63u] : '=';
        text += '=';
    }
    return text;
}

records::Matrix16 Stored(const Matrix4& matrix) {
    records::Matrix16 stored;
    matrix.Store(stored.data());
    return stored;
}

void AppendPoint(const Matrix4& placed, std::string* data) {
    float stored[16];
    placed.Store(stored);
    *data += '[';
    // Elements 12 to 14 of the stored matrix are its translation, which is all that a pose needs
    // of a placed bone or locator.
    for (int axis = 0; axis < 3; ++axis) {
        if (axis != 0) {
            *data += ',';
        }
        tools::AppendJsonFloatText(stored[12 + axis], data);
    }
    *data += ']';
}

// One key of the motion as the rig reads it: the parts that do not move as the page's own.
void AppendPose(const Page& page, size_t key, std::string* data) {
    // page.motion must be set; PageHead checks that before it calls MotionData.
    const records::SceneMotion& motion = *page.motion;
    // A part with fewer keys than the other holds the page's own, as a still part does.
    const records::Matrix16& world = key < motion.world.size() ? motion.world[key] : page.world;
    const std::vector<records::Matrix16>& bones = key < motion.bones.size() ? motion.bones[key] : page.bones;
    *data += "{\"key\":" + std::to_string(key) + ",\"world\":" + rows::JsonMatrix(world) + ",\"bones\":[";
    for (size_t index = 0; index < bones.size(); ++index) {
        if (index != 0) {
            *data += ',';
        }
        AppendPoint(PlaceBone(bones[index].data(), world.data()), data);
    }
    *data += "],\"locators\":[";
    for (size_t index = 0; index < page.locators.size(); ++index) {
        const records::SceneLocator& locator = page.locators[index];
        if (index != 0) {
            *data += ',';
        }
        // The sign is tested before the cast, which would turn -1 into a huge index. A locator
        // without a bone here becomes null, so the list keeps the order and length of
        // page.locators.
        if (locator.bone >= 0 && static_cast<size_t>(locator.bone) < bones.size()) {
            AppendPoint(PlaceLocator(locator.local.data(), bones[locator.bone].data(), world.data()), data);
        } else {
            *data += "null";
        }
    }
    *data += "]}";
}

// The keys the rows show, each once, and which rows show which: a long scene of a slow motion
// sends a few poses and a few runs, not a matrix a row.
std::string MotionData(const Page& page) {
    const records::SceneMotion& motion = *page.motion;
    const size_t keyCount = motion.KeyCount();
    // SIZE_MAX marks a key without a pose yet; otherwise the entry is the pose's position in
    // `poses`, in order of first use.
    std::vector<size_t> poseOfKey(keyCount, SIZE_MAX);
    std::string poses;
    std::string runs;
    size_t poseCount = 0;
    size_t shown = SIZE_MAX;
    for (size_t row = 0; row < page.rows.size(); ++row) {
        // Below the key count, a size_t.
        const auto key = static_cast<size_t>(MotionKeyAt(page.rows[row].timeMs, motion.rate, keyCount));
        if (poseOfKey[key] == SIZE_MAX) {
            poseOfKey[key] = poseCount++;
            if (!poses.empty()) {
                poses += ',';
            }
            AppendPose(page, key, &poses);
        }
        // Each run holds its first row and its pose. Rows showing keys 4, 4, 5, 4 send two poses
        // and the runs [0,0], [2,1] and [3,0].
        if (poseOfKey[key] != shown) {
            shown = poseOfKey[key];
            runs += std::string(runs.empty() ? "" : ",") + "[" + std::to_string(row) + "," +
                    std::to_string(shown) + "]";
        }
    }
    return "{\"rate\":" + nlohmann::json(motion.rate).dump() + ",\"poses\":[" + poses + "],\"runs\":[" +
           runs + "]}";
}

}  // namespace

bool PageAssetsAvailable() { return kThreeScript.count != 0 && kPageTemplate.count != 0; }

std::string ThreeVersion() { return kThreeVersion; }

// Returns a complete JSON object. The functions that add rows remove its last character, so it
// must go on ending with the brace of the outer object.
std::string PageHead(const Page& page) {
    // A look spacing of 0 is sent as 1, and a figure height that is not finite and positive as
    // null.
    std::string data = "{\"title\":" + String(page.title) + ",\"subtitle\":" + String(page.subtitle) +
                       ",\"scene\":" + String(page.scene) + ",\"frame_ms\":" + std::to_string(page.frameMs) +
                       ",\"look_every\":" + std::to_string(page.lookEvery == 0 ? 1 : page.lookEvery) +
                       ",\"keys_per_second\":" + tools::FloatText(kKeysPerSecond) +
                       ",\"realize\":" + (page.realize ? "true" : "false") +
                       ",\"yfov\":" + nlohmann::json(page.yfov).dump() + ",\"figure\":" +
                       (std::isfinite(page.figureHeight) && page.figureHeight > 0
                            ? "{\"eye_height\":" + tools::FloatText(page.figureHeight) + "}"
                            : std::string("null")) +
                       ",\"model\":{\"world\":" + rows::JsonMatrix(page.world) + ",\"bones\":[";
    for (size_t index = 0; index < page.bones.size(); ++index) {
        data += (index != 0 ? "," : "") + rows::JsonMatrix(page.bones[index]);
    }
    // Placed as the rig places them, so that the page draws the module's own arithmetic.
    data += "],\"placed_bones\":[";
    // In the order of "bones", so one index finds a bone's own matrix and its placed one.
    for (size_t index = 0; index < page.bones.size(); ++index) {
        data += (index != 0 ? "," : "") +
                rows::JsonMatrix(Stored(PlaceBone(page.bones[index].data(), page.world.data())));
    }
    data += "],\"locators\":[";
    for (size_t index = 0; index < page.locators.size(); ++index) {
        const records::SceneLocator& locator = page.locators[index];
        data += std::string(index != 0 ? "," : "") + "{\"name\":" + String(locator.name) +
                ",\"bone\":" + std::to_string(locator.bone) +
                ",\"local\":" + rows::JsonMatrix(locator.local) + ",\"placed\":";
        // The same test as in AppendPose, so a locator that has no bone is null in both places.
        const bool hasBone = locator.bone >= 0 && static_cast<size_t>(locator.bone) < page.bones.size();
        data += hasBone ? rows::JsonMatrix(Stored(PlaceLocator(
                              locator.local.data(), page.bones[locator.bone].data(), page.world.data())))
                        : "null";
        data += "}";
    }
    // A rate that is none places no key: the model stands where it starts.
    const bool moves = page.motion && page.motion->KeyCount() != 0 && IsMotionRate(page.motion->rate);
    // The two braces close "model" and then the whole object.
    return data + "],\"motion\":" + (moves ? MotionData(page) : std::string("null")) + "}}";
}

std::string PageData(const Page& page) {
    std::string data = PageHead(page);
    // Reopens the object so that "rows" becomes its last member.
    data.pop_back();
    data += ",\"rows\":[\n";
    for (size_t index = 0; index < page.rows.size(); ++index) {
        data += rows::JsonLine(page.rows[index], page.realize);
        // JSON allows no comma after the last element, so that row gets just a line break.
        data += index + 1 < page.rows.size() ? ",\n" : "\n";
    }
    return data + "]}";
}

std::string EmbeddedData(const Page& page) {
    // 2000 rows still go as text; 2001 go as a block under "rows_block", with no "rows" member.
    if (page.rows.size() <= kMostTextRows) {
        return PageData(page);
    }
    std::string data = PageHead(page);
    data.pop_back();
    // Base64 text has no quote, backslash or "<", so it needs no escaping in the JSON or in the
    // page.
    return data + ",\"rows_block\":\"" +
           Base64(rows::EncodeRowBlock("", page.rows, rows::AllRows(page.rows.size()), page.realize)) + "\"}";
}

std::string FillPage(const Page& page, std::string_view pageTemplate, std::string_view three,
                     std::string_view script) {
    const std::string title = HtmlText(page.title);
    const std::string data = EmbeddedData(page);
    // Must stay in the order of kMarkers, as the loop pairs them by index. The views point into
    // `title` and `data`, which live until the return.
    const std::string_view fill[] = {title, data, three, script};
    std::string out;
    out.reserve(pageTemplate.size() + data.size() + three.size() + script.size() + title.size());
    size_t at = 0;
    for (size_t marker = 0; marker < std::size(kMarkers); ++marker) {
        // Searches the template and never the text filled in, so a title that spells a marker is
        // left as it is. Each search starts after the marker before it, and one that is missing or
        // out of order gives an empty page.
        const size_t found = pageTemplate.find(kMarkers[marker], at);
        if (found == std::string_view::npos) {
            return {};
        }
        out.append(pageTemplate, at, found - at);
        out.append(fill[marker]);
        at = found + std::char_traits<char>::length(kMarkers[marker]);
    }
    out.append(pageTemplate, at, std::string_view::npos);
    return out;
}

std::string RenderPage(const Page& page) {
    if (!PageAssetsAvailable()) {
        return {};
    }
    // The joined strings are temporaries that last until FillPage returns, so its views stay
    // valid.
    return FillPage(page, Joined(kPageTemplate), Joined(kThreeScript), Joined(kPageScript));
}

}  // namespace preview
