// A preview of a played scene as one self-contained HTML page: the eye path in 3D, the followed
// model with its bones and locators, the attached models, an orbit view and the view through the
// camera, with a time scrubber. The page carries three.js and the rows, so it opens from disk offline.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

// 16 floats in row order, points as row vectors: the host's convention.
using Matrix16 = std::array<float, 16>;
using Point = std::array<float, 3>;

struct Camera {
    Point eye{};
    Point target{};
    Point up{};
};

// One row as shotrig-play's JSON Lines output has it.
struct Row {
    uint64_t frame = 0;
    uint64_t timeMs = 0;
    // Nothing when no camera was set in this frame.
    std::optional<Camera> camera;
    // The models on "fall" and "sabel" after the frame, when the scene realizes.
    std::optional<Matrix16> attached[2];
};

struct Locator {
    std::string name;
    int32_t bone = 0;
    Matrix16 local{};
};

struct Page {
    std::string title;
    std::string subtitle;
    // Milliseconds a frame, for playing at real speed; 0 plays by the rows' times alone.
    uint32_t frameMs = 0;
    // A look direction is drawn every this many rows (1: each row); 0 counts as 1.
    uint32_t lookEvery = 1;
    // The followed model: its world matrix, bone matrices and locators.
    Matrix16 world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Matrix16> bones;
    std::vector<Locator> locators;
    // Rows carry the attached models' matrices (an "attached" entry in every row).
    bool realize = false;
    std::vector<Row> rows;
};

// False when this build carries no three.js (web/node_modules was missing when it was configured);
// then RenderPage gives an empty text.
bool PageAssetsAvailable();
std::string ThreeVersion();

// The whole page. Names and titles may hold any bytes: they are escaped for HTML and JSON, and
// bytes that are not UTF-8 become U+FFFD; numbers that are not finite become null.
std::string RenderPage(const Page& page);

// The page made from this template (its markers @@TITLE@@, @@DATA@@, @@THREE@@ and @@SCRIPT@@,
// each once, in this order) and scripts; empty when a marker is missing. RenderPage is this with
// the page's own template, three.js and script.
std::string FillPage(const Page& page, std::string_view pageTemplate, std::string_view three,
                     std::string_view script);

// The JSON the page carries: {"title", "subtitle", "frame_ms", "look_every", "realize",
// "model": {"world", "bones", "locators": [{"name", "bone", "local"}]}, "rows": [...]}, with "<"
// written as \u003c so that the text cannot end the script element it stands in.
std::string PageData(const Page& page);

// One row exactly as `shotrig-play --format jsonl` writes it.
std::string RowJson(const Row& row, bool withAttached);

}  // namespace preview
