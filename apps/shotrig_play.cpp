// shotrig-play: plays a scene through the development host and writes one row per frame, as
// the frames are played.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>

#include "apps/exit_codes.h"
#include "devhost/dev_host.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "devhost/samples.h"
#include "shotrig/shotrig_api.h"
#include "tools/output_file.h"
#include "tools/output_set.h"
#include "tools/path_svg.h"
#include "tools/preview_html.h"
#include "tools/rows.h"
#include "tools/scene_file.h"
#include "tools/text_escape.h"
#include "tools/thinned_samples.h"

namespace {

// Enough to draw any path smoothly; longer runs are thinned evenly down to this.
constexpr size_t kMostPictureSamples = 8192;
// A preview page holds every row, and a browser opens a few hundred megabytes at most.
constexpr uint32_t kMostPreviewFrames = 1000000;
// Rows are handed to the output in blocks of about this size.
constexpr size_t kRowBlockBytes = 64 * 1024;

void Complain(const std::string& text) { std::cerr << "shotrig-play: " << tools::TerminalText(text) << "\n"; }

// A whole number in [0, most], as the scene reader takes it.
bool ParseCount(const std::string& flag, const std::string& text, uint64_t most, uint32_t* out) {
    const std::string range = flag + ": expected a whole number from 0 to " + std::to_string(most);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        Complain(range + ", not \"" + text + "\"");
        return false;
    }
    const uint64_t value = std::stoull(text);
    if (value > most) {
        Complain(range + ", not " + text);
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Sixteen finite numbers that fit a 32-bit float, as the scene reader takes a matrix.
bool ParseMatrix(const std::vector<std::string>& texts, records::Matrix16* matrix) {
    for (size_t index = 0; index < texts.size() && index < 16; ++index) {
        const std::string& text = texts[index];
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        const bool number = !text.empty() && end == text.c_str() + text.size();
        if (!number || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            Complain("--model-matrix: element " + std::to_string(index) + " (\"" + text + "\") " +
                     (number ? "does not fit a 32-bit float" : "is not a number"));
            return false;
        }
        (*matrix)[index] = static_cast<float>(value);
    }
    return true;
}

// An output of the run's set that takes text in blocks and keeps the first failure's message.
class BlockOutput {
public:
    bool Open(tools::OutputSet& set, const std::string& path) {
        file_ = set.Open(path, &error_);
        return file_ != nullptr;
    }
    bool Add(std::string_view text) {
        block_.append(text.data(), text.size());
        return block_.size() < kRowBlockBytes || Flush();
    }
    bool Flush() {
        const bool written = block_.empty() || file_->Write(block_, &error_);
        block_.clear();
        return written;
    }
    const std::string& error() const { return error_; }

private:
    tools::OutputFile* file_ = nullptr;
    std::string block_;
    std::string error_;
};

pathplot::PathPicture Picture(const records::Scene& scene,
                              const tools::ThinnedSamples<pathplot::PathSample>& path) {
    pathplot::PathPicture picture;
    picture.title = "Camera path of track \"" + scene.track + "\"";
    picture.subtitle = std::to_string(scene.frames) + " frames of " + std::to_string(scene.frameMs) +
                       " ms; eye height for act.type " +
                       (scene.actType ? "\"" + *scene.actType + "\"" : "(none)");
    if (path.stride() > 1) {
        picture.subtitle += "; every " + std::to_string(path.stride()) + "th frame drawn";
    }
    picture.samples = path.Samples();
    picture.model = pathplot::Point3{scene.world[12], scene.world[13], scene.world[14]};
    return picture;
}

// The page for the scene; its rows are added as the frames are played.
preview::Page PreviewPage(const records::Scene& scene) {
    preview::Page page;
    page.title = "Camera path of track \"" + scene.track + "\"";
    page.subtitle = std::to_string(scene.frames) + " frames of " + std::to_string(scene.frameMs) +
                    " ms; eye height for act.type " +
                    (scene.actType ? "\"" + *scene.actType + "\"" : "(none)");
    page.frameMs = scene.frameMs;
    // Keys come 15 a second: one look direction a key.
    page.lookEvery =
        scene.frameMs == 0
            ? 1
            : static_cast<uint32_t>(std::max(1L, std::lround(1000.0 / kKeysPerSecond / scene.frameMs)));
    page.world = scene.world;
    page.bones.assign(scene.bones.begin(), scene.bones.end());
    for (const records::SceneLocator& locator : scene.locators) {
        page.locators.push_back({locator.name, locator.bone, locator.local});
    }
    page.realize = scene.realize;
    return page;
}

preview::Row PreviewRow(const records::FrameRecord& frame) {
    preview::Row row;
    row.frame = frame.frame;
    row.timeMs = frame.timeMs;
    if (frame.camera) {
        const auto point = [](const Vector3& v) { return preview::Point{v.x, v.y, v.z}; };
        row.camera =
            preview::Camera{point((*frame.camera)[0]), point((*frame.camera)[1]), point((*frame.camera)[2])};
    }
    row.attached[0] = frame.attached[0];
    row.attached[1] = frame.attached[1];
    return row;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A reader that goes away is a failed write, reported and exited with its own status.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    CLI::App app{
        "Plays a scene through the development host: loads the Shotrig module, creates a rig, sends it\n"
        "a model, a character and a track, runs the frames and writes the camera of each frame.\n"
        "Flags are spelt as the scene file's keys (--frame_ms, --act_type); the older --frame-ms and\n"
        "--act are still read. Trace lines go to stderr.\n"
        "Exit 0 played, 1 the module failed, 2 bad input, 3 reading or writing failed."};
    // Paths like /data/x.cam are arguments, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    std::string modulePath = devhost::DefaultModulePath();
    std::string scenePath, resources, track, act, format = "csv", outPath = "-", svgPath, htmlPath;
    std::string framesText, frameMsText;
    std::vector<std::string> modelMatrix;
    std::vector<std::string> missing;
    bool realize = false;
    bool listClasses = false;
    app.add_option("--module", modulePath, "the module to load (default: the one beside this program)");
    app.add_option("--scene", scenePath, "a scene file (JSON); flags override its keys");
    app.add_option("--resources", resources,
                   "the folder that holds resource/animation/ (default: the samples)");
    auto* trackOption = app.add_option("--track", track, "the track to play, by name (UTF-8)");
    auto* framesOption =
        app.add_option("--frames", framesText,
                       "frames to run, 0 to " + std::to_string(records::kMostSceneFrames) + " (default 150)");
    auto* frameMsOption =
        app.add_option("--frame_ms,--frame-ms", frameMsText,
                       "milliseconds a frame (default " + std::to_string(kDefaultFrameMs) + ")");
    auto* actOption =
        app.add_option("--act_type,--act", act, "the character's act.type (default: no such attribute)");
    auto* matrixOption =
        app.add_option("--model-matrix", modelMatrix,
                       "the model's world matrix, 16 numbers in row order (the scene's model.world)")
            ->expected(16);
    app.add_flag("--realize", realize, "also put the rig into the layer realize");
    app.add_flag("--list-classes", listClasses, "load the module, write the classes it offers and stop");
    app.add_option("--no-service", missing, "a service the host does not have (repeatable)");
    uint64_t failAllocation = 0;
    uint32_t readLimit = 0;
    app.add_option("--fail-allocation", failAllocation,
                   "make the host's Nth allocation fail (counted from 1)");
    app.add_option("--short-read", readLimit,
                   "deliver at most this many bytes a file read, as a short file would");
    app.add_option("--format", format, "csv or jsonl (default csv)")->check(CLI::IsMember({"csv", "jsonl"}));
    app.add_option("-o,--out", outPath, "write the rows here; - is standard output (the default)");
    app.add_option("--svg", svgPath, "draw the camera path into this SVG file");
    app.add_option("--html", htmlPath, "write a 3D preview of the scene into this HTML page (opens offline)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& problem) {
        const int code = app.exit(problem);
        return code == 0 ? kExitOk : kExitBadInput;
    }

    if (listClasses) {
        devhost::DevHost host(".");
        std::string problem;
        if (!host.LoadModule(modulePath, &problem)) {
            Complain(problem);
            return kExitFailed;
        }
        tools::OutputSet files;
        BlockOutput out;
        if (!out.Open(files, outPath)) {
            Complain(out.error());
            return kExitIoFailure;
        }
        for (const std::string& name : host.ClassNames()) {
            out.Add(tools::TerminalText(name) + "\n");
        }
        if (!out.Flush() || !files.Commit(&problem)) {
            Complain(out.error().empty() ? problem : out.error());
            return kExitIoFailure;
        }
        return kExitOk;
    }

    records::Scene scene;
    std::string problem;
    if (!scenePath.empty() && !tools::ReadSceneFile(scenePath, &scene, &problem)) {
        Complain(problem);
        return kExitBadInput;
    }
    if (*trackOption) {
        scene.track = track;
    }
    if (*framesOption && !ParseCount("--frames", framesText, records::kMostSceneFrames, &scene.frames)) {
        return kExitBadInput;
    }
    if (*frameMsOption &&
        !ParseCount("--frame_ms", frameMsText, std::numeric_limits<uint32_t>::max(), &scene.frameMs)) {
        return kExitBadInput;
    }
    if (*actOption) {
        scene.actType = act;
    }
    if (*matrixOption && !ParseMatrix(modelMatrix, &scene.world)) {
        return kExitBadInput;
    }
    if (realize) {
        scene.realize = true;
    }

    if (!htmlPath.empty() && scene.frames > kMostPreviewFrames) {
        Complain("--html: a preview page holds at most " + std::to_string(kMostPreviewFrames) +
                 " frames, not " + std::to_string(scene.frames));
        return kExitBadInput;
    }
    if (!htmlPath.empty() && !preview::PageAssetsAvailable()) {
        Complain(
            "this build has no preview page: run `npm ci --ignore-scripts` in web/, configure and build "
            "again");
        return kExitFailed;
    }

    // No output may be an input, or another output: told before anything is played or written.
    const std::string resourceRoot = resources.empty() ? devhost::SampleResourceRoot() : resources;
    std::vector<tools::NamedPath> inputs = {
        {"the track", resourceRoot + "/resource/animation/" + scene.track + kTrackExtension}};
    if (!scenePath.empty()) {
        inputs.push_back({"--scene", scenePath});
    }
    std::vector<tools::NamedPath> outputs = {{"-o", outPath}};
    if (!svgPath.empty()) {
        outputs.push_back({"--svg", svgPath});
    }
    if (!htmlPath.empty()) {
        outputs.push_back({"--html", htmlPath});
    }
    if (!tools::CheckOutputsApart(inputs, outputs, &problem)) {
        Complain(problem);
        return kExitBadInput;
    }

    // Every output is opened first, so a bad path is told before anything is played; all of them
    // are replaced together once the run has succeeded, or none is.
    tools::OutputSet files;
    BlockOutput rowOutput;
    if (!rowOutput.Open(files, outPath)) {
        Complain(rowOutput.error());
        return kExitIoFailure;
    }
    std::optional<BlockOutput> svg;
    if (!svgPath.empty()) {
        svg.emplace();
        if (!svg->Open(files, svgPath)) {
            Complain(svg->error());
            return kExitIoFailure;
        }
    }

    std::optional<BlockOutput> html;
    std::optional<preview::Page> page;
    if (!htmlPath.empty()) {
        html.emplace();
        if (!html->Open(files, htmlPath)) {
            Complain(html->error());
            return kExitIoFailure;
        }
        page = PreviewPage(scene);
        page->rows.reserve(scene.frames);
    }

    devhost::PlayOptions options;
    options.modulePath = modulePath;
    options.resourceRoot = resourceRoot;
    options.missingServices = missing;
    options.failAllocation = failAllocation;
    options.readLimit = readLimit;
    options.traceEcho = [](const std::string& line) { std::cerr << tools::TerminalText(line) << "\n"; };
    const bool csv = format == "csv";
    bool written = !csv || rowOutput.Add(rows::CsvHeader() + "\n");
    tools::ThinnedSamples<pathplot::PathSample> path(kMostPictureSamples);
    const devhost::PlayResult result =
        devhost::PlayScene(scene, options, [&](const records::FrameRecord& frame) {
            if (frame.camera) {
                const Vector3& eye = (*frame.camera)[0];
                const Vector3& target = (*frame.camera)[1];
                path.Add({{eye.x, eye.y, eye.z}, pathplot::Point3{target.x, target.y, target.z}});
            }
            if (page) {
                page->rows.push_back(PreviewRow(frame));
            }
            written =
                written &&
                rowOutput.Add((csv ? rows::CsvRow(frame) : rows::JsonLine(frame, scene.realize)) + "\n");
            return written;
        });
    for (const std::string& block : result.liveBlocks) {
        Complain("live block at shutdown: " + block);
    }
    if (!written) {
        Complain(rowOutput.error());
        return kExitIoFailure;
    }
    if (result.status != 0) {
        Complain(result.message);
        return result.status;
    }
    if (result.framesPlayed != 0 && !result.anyCamera) {
        // The module is silent by design; say what the host sees.
        Complain("no camera was placed: " + devhost::ExplainNoCamera(scene, options.resourceRoot));
    }
    if (!rowOutput.Flush()) {
        Complain(rowOutput.error());
        return kExitIoFailure;
    }
    if (svg && (!svg->Add(pathplot::RenderSvg(Picture(scene, path))) || !svg->Flush())) {
        Complain(svg->error());
        return kExitIoFailure;
    }
    if (html && (!html->Add(preview::RenderPage(*page)) || !html->Flush())) {
        Complain(html->error());
        return kExitIoFailure;
    }
    if (!files.Commit(&problem)) {
        Complain(problem);
        return kExitIoFailure;
    }
    if (svg) {
        Complain("camera path drawn in " + svgPath);
    }
    if (html) {
        Complain("3D preview written to " + htmlPath);
    }
    return kExitOk;
}
