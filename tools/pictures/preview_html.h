// A preview of a played scene as one self-contained HTML page: the eye path in 3D, the followed
// model with its bones and locators, the attached models, an orbit view and the view through the
// camera, with a time scrubber. The page carries three.js and the rows, so it opens from disk offline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_record.h"
#include "records/scene.h"

namespace preview {

struct Page {
    std::string title;
    std::string subtitle;
    // Milliseconds a frame, for playing at real speed; 0 plays by the rows' times alone.
    uint32_t frameMs = 0;
    // A look direction is drawn every this many rows (1: each row); 0 counts as 1.
    uint32_t lookEvery = 1;
    // The followed model: its world matrix, bone matrices and locators.
    records::Matrix16 world = records::kIdentityMatrix;
    std::vector<records::Matrix16> bones;
    std::vector<records::SceneLocator> locators;
    // The followed model's motion, when it moves: each row shows the key its time falls on.
    std::optional<records::SceneMotion> motion;
    // The stand-in figure's eye height above the model, in world units (the act type's); 0 draws
    // no figure, as for a track's keys, which have no eye height.
    float figureHeight = 0;
    // The camera's vertical field of view in radians: where the page's field starts.
    double yfov = records::kDefaultYfov;
    // The scene file as it was named, under which the page keeps what the viewer changes; empty
    // for a track's keys.
    std::string scene;
    // Rows carry the attached models' matrices (an "attached" entry in every row).
    bool realize = false;
    // The rows exactly as `shotrig-play --format jsonl` writes them.
    std::vector<records::FrameRecord> rows;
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

// The JSON the page carries: {"title", "subtitle", "scene", "frame_ms", "look_every",
// "keys_per_second", "realize", "yfov", "figure": null or {"eye_height"}, "model": {"world",
// "bones", "placed_bones", "locators": [{"name", "bone", "local", "placed"}], "motion"}, "rows":
// [...]}, the placed matrices as the rig computes them, with "<" written as \u003c so that the
// text cannot end the script element it stands in. "world" and the placed parts are where the
// model starts. "motion" is null for a still model, else {"rate", "poses": [{"key", "world",
// "bones", "locators"}], "runs": [[row, pose], ...]}: each pose a key some row shows, with the
// origins of the placed bones and locators (null for a locator whose bone is missing), and each
// run the first row of a stretch of rows that show one pose.
std::string PageData(const Page& page);
// PageData without "rows": the head of a block of the rows.
std::string PageHead(const Page& page);
// What the page carries: PageData, or for many rows PageHead with "rows_block", the rows' block
// (tools/formats/row_block.h) in base64.
std::string EmbeddedData(const Page& page);

}  // namespace preview
