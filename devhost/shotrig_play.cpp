// shotrig-play: plays a scene through the development host and prints one row per frame.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "devhost/dev_host.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "devhost/samples.h"
#include "shotrig/shotrig_api.h"
#include "tools/output_file.h"
#include "tools/path_svg.h"
#include "tools/preview_html.h"

namespace {

// The exit code for a bad command line and for a scene file that can't be read or parsed.
constexpr int kBadInput = 2;

// Frames without a camera are skipped, so the picture can have fewer samples than the scene has
// frames, or none at all.
pathplot::PathPicture Picture(const devhost::Scene& scene, const devhost::PlayResult& result) {
    pathplot::PathPicture picture;
    picture.title = "Camera path of track \"" + scene.track + "\"";
    picture.subtitle = std::to_string(scene.frames) + " frames of " + std::to_string(scene.frameMs) +
                       " ms; eye height for act.type " +
                       (scene.actType ? "\"" + *scene.actType + "\"" : "(none)");
    for (const devhost::FrameRecord& frame : result.frames) {
        if (!frame.camera) {
            continue;
        }
        // Entry 0 of a camera is the eye and entry 1 the target. The third entry is used only by
        // PreviewPage.
        const Vector3& eye = (*frame.camera)[0];
        const Vector3& target = (*frame.camera)[1];
        picture.samples.push_back({{eye.x, eye.y, eye.z}, pathplot::Point3{target.x, target.y, target.z}});
    }
    // A matrix in row order keeps its translation in the last row, elements 12 to 14. This is the
    // scene's own world matrix, not a position from its motion keys.
    picture.model = pathplot::Point3{scene.world[12], scene.world[13], scene.world[14]};
    return picture;
}

// Takes only the title and subtitle from Picture, so the SVG and the page carry the same words.
// Unlike Picture it keeps a row for every frame, with the camera left unset where none was placed.
preview::Page PreviewPage(const devhost::Scene& scene, const devhost::PlayResult& result) {
    preview::Page page;
    const pathplot::PathPicture picture = Picture(scene, result);
    page.title = picture.title;
    page.subtitle = picture.subtitle;
    // The frame length also sets lookEvery below. At 33 ms, 1000 / 15 / 33 is about 2.02, so every
    // second frame shows a look direction. At 200 ms the result rounds to 0 and is raised to 1,
    // and a length of 0 is caught before the division.
    page.frameMs = scene.frameMs;
    // Keys come 15 a second: one look direction a key.
    page.lookEvery =
        scene.frameMs == 0
            ? 1
            : static_cast<uint32_t>(std::max(1L, std::lround(1000.0 / kKeysPerSecond / scene.frameMs)));
    page.world = scene.world;
    page.bones.assign(scene.bones.begin(), scene.bones.end());
    for (const devhost::SceneLocator& locator : scene.locators) {
        page.locators.push_back({locator.name, locator.bone, locator.local});
    }
    page.realize = scene.realize;
    for (const devhost::FrameRecord& frame : result.frames) {
        preview::Row& row = page.rows.emplace_back();
        row.frame = frame.frame;
        row.timeMs = frame.timeMs;
        if (frame.camera) {
            const auto point = [](const Vector3& v) { return preview::Point{v.x, v.y, v.z}; };
            row.camera = preview::Camera{point((*frame.camera)[0]), point((*frame.camera)[1]),
                                         point((*frame.camera)[2])};
        }
        row.attached[0] = frame.attached[0];
        row.attached[1] = frame.attached[1];
    }
    return page;
}

}  // namespace

// Flags are parsed first, then the scene file is read and the flags are laid over it, then the
// scene is played and the outputs are written. Rows alone go to stdout when a scene is played
// without --out; messages go to stderr, so the rows can be piped.
int main(int argc, char** argv) {
    CLI::App app{
        "Plays a scene through the development host: loads the Shotrig module, creates a rig, sends it\n"
        "a model, a character and a track, runs the frames and prints the camera of each frame.\n"
        "Trace lines go to stderr. Exit 0 played, 1 the module failed, 2 bad input."};
    // Paths like /data/x.cam are arguments, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    // The parser leaves a variable alone when its option is absent, so the values set here and
    // below are the defaults.
    std::string modulePath = devhost::DefaultModulePath();
    std::string scenePath, resources, track, act, format = "csv", outPath, svgPath, htmlPath;
    uint32_t frames = 0, frameMs = 0;
    std::vector<float> modelMatrix;
    std::vector<std::string> missing;
    bool realize = false;
    bool listClasses = false;
    app.add_option("--module", modulePath, "the module to load (default: the one beside this program)");
    app.add_option("--scene", scenePath, "a scene file (JSON); flags override its keys")
        ->check(CLI::ExistingFile);
    app.add_option("--resources", resources,
                   "the folder that holds resource/animation/ (default: the samples)");
    // The option pointers are kept for flags that override a scene key. They tell whether a flag
    // was given at all, so `--frames 0` still counts as an override.
    auto* trackOption = app.add_option("--track", track, "the track to play, by name");
    auto* framesOption = app.add_option("--frames", frames, "frames to run (default 150)");
    auto* frameMsOption = app.add_option("--frame-ms", frameMs, "milliseconds a frame (default 33)");
    auto* actOption = app.add_option("--act", act, "the character's act.type (default: no such attribute)");
    // Any count other than 16 is a parse error, which is why the copy into scene.world further
    // down needs no size check.
    auto* matrixOption =
        app.add_option("--model-matrix", modelMatrix, "the model's world matrix, 16 numbers in row order")
            ->expected(16);
    app.add_flag("--realize", realize, "also put the rig into the layer realize");
    app.add_flag("--list-classes", listClasses, "load the module, print the classes it offers and stop");
    app.add_option("--no-service", missing, "a service the host does not have (repeatable)");
    uint64_t failAllocation = 0;
    uint32_t readLimit = 0;
    app.add_option("--fail-allocation", failAllocation,
                   "make the host's Nth allocation fail (counted from 1)");
    app.add_option("--short-read", readLimit,
                   "deliver at most this many bytes a file read, as a short file would");
    app.add_option("--format", format, "csv or jsonl (default csv)")->check(CLI::IsMember({"csv", "jsonl"}));
    app.add_option("--out", outPath, "write the rows here (default stdout)");
    app.add_option("--svg", svgPath, "draw the camera path into this SVG file");
    app.add_option("--html", htmlPath, "write a 3D preview of the scene into this HTML page (opens offline)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& problem) {
        // A request for help also arrives as a ParseError, with code 0, and must end as a success.
        // The parser's own error codes are all turned into kBadInput.
        const int code = app.exit(problem);
        return code == 0 ? 0 : kBadInput;
    }

    // Uses a host of its own and returns before the scene file is read, so no rig is created and
    // no frame runs.
    if (listClasses) {
        devhost::DevHost host(".");
        std::string problem;
        if (!host.LoadModule(modulePath, &problem)) {
            std::cerr << "shotrig-play: " << problem << "\n";
            return 1;
        }
        for (const std::string& name : host.ClassNames()) {
            std::cout << name << "\n";
        }
        return 0;
    }

    // Tested before the scene is played, so a build without the page stops before it writes any
    // output.
    if (!htmlPath.empty() && !preview::PageAssetsAvailable()) {
        std::cerr << "shotrig-play: this build has no preview page: run `npm ci --ignore-scripts` in web/, "
                     "configure and build again\n";
        return 1;
    }

    devhost::Scene scene;
    if (!scenePath.empty()) {
        std::ifstream in(scenePath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string problem;
        // `in` is false when the file could not be opened, and then ParseScene is not called and
        // `problem` is empty. The message below picks its text by the same test. An empty file is
        // still handed to the parser.
        if (!in || !devhost::ParseScene(text.str(), &scene, &problem)) {
            std::cerr << "shotrig-play: " << scenePath << ": " << (in ? problem : "cannot read the file")
                      << "\n";
            return kBadInput;
        }
    }
    // From here the flags that were given replace what the file or the defaults set. `--realize`
    // can only switch the layer on: a scene that already asks for it keeps it without the flag.
    if (*trackOption)
        scene.track = track;
    if (*framesOption)
        scene.frames = frames;
    if (*frameMsOption)
        scene.frameMs = frameMs;
    if (*actOption)
        scene.actType = act;
    if (*matrixOption)
        std::copy(modelMatrix.begin(), modelMatrix.end(), scene.world.begin());
    if (realize)
        scene.realize = true;

    devhost::PlayOptions options;
    options.modulePath = modulePath;
    options.resourceRoot = resources.empty() ? devhost::SampleResourceRoot() : resources;
    options.missingServices = missing;
    options.failAllocation = failAllocation;
    options.readLimit = readLimit;
    options.echoTrace = true;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    // Printed before the status is looked at, so a failed play reports its live blocks too. They
    // don't change the exit code.
    for (const std::string& block : result.liveBlocks) {
        std::cerr << "shotrig-play: live block at shutdown: " << block << "\n";
    }
    // The status of PlayScene becomes the exit code as it is, and no rows or pictures are written.
    if (result.status != 0) {
        std::cerr << "shotrig-play: " << result.message << "\n";
        return result.status;
    }

    // A play in which no frame has a camera gets a hint but still counts as played: the rows are
    // written and the exit code is not changed. With no frames at all there is no hint.
    const bool anyCamera =
        std::any_of(result.frames.begin(), result.frames.end(),
                    [](const devhost::FrameRecord& frame) { return frame.camera.has_value(); });
    if (!result.frames.empty() && !anyCamera) {
        // The module is silent by design; say where to look.
        std::cerr << "shotrig-play: no camera was placed: is there a track \"" << scene.track << "\" in "
                  << options.resourceRoot
                  << "/resource/animation/ (names leaving that folder load nothing)?\n";
    }

    // All rows are put together in memory, so stdout and the file get the same text and the file
    // can be written in one step. Only CSV has a header line.
    std::ostringstream rows;
    if (format == "csv") {
        rows << devhost::CsvHeader() << "\n";
    }
    for (const devhost::FrameRecord& frame : result.frames) {
        rows << (format == "csv" ? devhost::CsvRow(frame) : devhost::JsonLine(frame, scene.realize)) << "\n";
    }
    std::string problem;
    if (outPath.empty()) {
        std::cout << rows.str();
    } else if (!tools::WriteFileAtomically(outPath, rows.str(), &problem)) {
        std::cerr << "shotrig-play: " << problem << "\n";
        return 1;
    }
    // The outputs are written in the order rows, SVG, HTML. A failure returns 1 at once and leaves
    // the earlier ones in place.
    if (!svgPath.empty()) {
        if (!tools::WriteFileAtomically(svgPath, pathplot::RenderSvg(Picture(scene, result)), &problem)) {
            std::cerr << "shotrig-play: " << problem << "\n";
            return 1;
        }
        std::cerr << "shotrig-play: camera path drawn in " << svgPath << "\n";
    }
    if (!htmlPath.empty()) {
        if (!tools::WriteFileAtomically(htmlPath, preview::RenderPage(PreviewPage(scene, result)),
                                        &problem)) {
            std::cerr << "shotrig-play: " << problem << "\n";
            return 1;
        }
        std::cerr << "shotrig-play: 3D preview written to " << htmlPath << "\n";
    }
    return 0;
}
