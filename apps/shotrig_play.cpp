// shotrig-play: plays a scene through the development host and writes one row per frame, as
// the frames are played.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>

#include "apps/exit_codes.h"
#include "apps/program_messages.h"
#include "apps/shotrig_play_serve.h"
#include "devhost/dev_host.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "devhost/samples.h"
#include "platform/console.h"
#include "platform/stop_requests.h"
#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/shotrig_api.h"
#include "rules/track_path_text.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/thinned_samples.h"
#include "tools/io/block_output.h"
#include "tools/io/output_set.h"
#include "tools/pictures/path_svg.h"
#include "tools/pictures/preview_html.h"
#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace {

// Enough to draw any path smoothly; longer runs are thinned evenly down to this.
constexpr size_t kMostPictureSamples = 8192;
// A preview page holds every row, and a browser opens a few hundred megabytes at most.
constexpr uint32_t kMostPreviewFrames = 1000000;

// A whole number in [0, most], as the scene reader takes it.
bool ParseCount(const std::string& flag, const std::string& text, uint64_t most, uint32_t* out) {
    const std::string range = flag + ": expected a whole number from 0 to " + std::to_string(most);
    // Digits alone: a sign, a blank, a point or an empty text is refused. The cap of 19 digits
    // keeps stoull from overflowing and throwing, as 9999999999999999999 is still below the 64-bit
    // limit of 18446744073709551615.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        PrintError(std::cerr, kShotrigPlayProgram, range + ", not \"" + text + "\"");
        return false;
    }
    const uint64_t value = std::stoull(text);
    // Compared in 64 bits before the value is narrowed: --frame_ms 4294967296 is refused here,
    // where a cast alone would turn it into 0.
    if (value > most) {
        PrintError(std::cerr, kShotrigPlayProgram, range + ", not " + text);
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Sixteen finite numbers that fit a 32-bit float, as the scene reader takes a matrix.
bool ParseMatrix(const std::vector<std::string>& texts, records::Matrix16* matrix) {
    // Elements are stored as they pass, so a refusal at element 5 leaves 0 to 4 already replaced;
    // ReadScene then gives up the whole scene.
    for (size_t index = 0; index < texts.size() && index < 16; ++index) {
        const std::string& text = texts[index];
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "1.5x" ends before the x and is
        // not a number. "1e999" is read to its end as infinity, and is told as not fitting a
        // float.
        const bool number = !text.empty() && end == text.c_str() + text.size();
        if (!number || !tools::RoundsToFiniteFloat(value)) {
            PrintError(std::cerr, kShotrigPlayProgram,
                       "--model-matrix: element " + std::to_string(index) + " (\"" + text + "\") " +
                           (number ? "does not fit a 32-bit float" : "is not a number"));
            return false;
        }
        (*matrix)[index] = static_cast<float>(value);
    }
    return true;
}

// The pictures' heading: what was played.
std::string SceneTitle(const records::Scene& scene) { return "Camera path of track \"" + scene.track + "\""; }

// The quotes tell an act.type that is an empty text, shown as "", from a scene that has none,
// shown as (none).
std::string SceneSubtitle(const records::Scene& scene) {
    return std::to_string(scene.frames) + " frames of " + std::to_string(scene.frameMs) +
           " ms; eye height for act.type " + (scene.actType ? "\"" + *scene.actType + "\"" : "(none)");
}

pathplot::PathPicture Picture(const records::Scene& scene,
                              const tools::ThinnedSamples<pathplot::PathSample>& path) {
    pathplot::PathPicture picture;
    picture.title = SceneTitle(scene);
    picture.subtitle = SceneSubtitle(scene);
    // A stride of 1 means that nothing was thinned out; otherwise the heading says how much of the
    // path is drawn.
    if (path.stride() > 1) {
        picture.subtitle += "; every " + std::to_string(path.stride()) + "th frame drawn";
    }
    picture.samples = path.Samples();
    // A moving model is drawn where it starts.
    const records::Matrix16& world = records::StartWorld(scene);
    // Elements 12 to 14 of the row-order matrix are the first three of its last row, where the
    // model's position stands.
    picture.model = records::Point{world[12], world[13], world[14]};
    return picture;
}

// The page for the scene read from `scenePath` (empty: from flags alone); its rows are added as
// the frames are played.
preview::Page PreviewPage(const records::Scene& scene, const std::string& scenePath) {
    preview::Page page;
    page.scene = scenePath;
    page.title = SceneTitle(scene);
    page.subtitle = SceneSubtitle(scene);
    // The frame length also sets how often a look direction is drawn: a key lasts about 67 ms, so
    // 33 ms a frame gives every 2nd frame. Frames longer than a key give 1, and a length of 0
    // gives 1 without dividing by it.
    page.frameMs = scene.frameMs;
    // Keys come 15 a second: one look direction a key.
    page.lookEvery =
        scene.frameMs == 0
            ? 1
            : static_cast<uint32_t>(std::max(1L, std::lround(KeyMilliseconds(1) / scene.frameMs)));
    page.world = records::StartWorld(scene);
    page.bones = records::StartBones(scene);
    page.locators = scene.locators;
    page.motion = scene.motion;
    // A scene without act.type passes null, which is not the same as passing an empty text.
    page.figureHeight = EyeHeightOfAction(scene.actType ? scene.actType->c_str() : nullptr);
    page.yfov = scene.yfov.value_or(records::kDefaultYfov);
    page.realize = scene.realize;
    return page;
}

// The command line: settings that override the scene file's keys, the host's fault switches and
// the outputs.
struct Options {
    std::string modulePath = devhost::DefaultModulePath();
    std::string scenePath;
    std::string resources;
    std::string track;
    // This and the frame length stay text until ReadScene, where ParseCount checks them and words
    // the refusal.
    std::string framesText;
    std::string frameMsText;
    std::string act;
    std::vector<std::string> modelMatrix;
    bool realize = false;
    bool listClasses = false;
    std::vector<std::string> missingServices;
    uint64_t failAllocation = 0;
    uint32_t readLimit = 0;
    std::string format = "csv";
    // Serve also reads "-" as no output file asked for.
    std::string outPath = "-";
    std::string svgPath;
    std::string htmlPath;
    bool serve = false;
    int port = 0;
    std::string listen = "127.0.0.1";
    // Given on the command line, so overriding the scene.
    CLI::Option* trackOption = nullptr;
    // An option tests as true when its flag was given, which tells an empty --track from none at
    // all. The App owns these objects, so it has to outlive these Options and their copies.
    CLI::Option* framesOption = nullptr;
    CLI::Option* frameMsOption = nullptr;
    CLI::Option* actOption = nullptr;
    CLI::Option* matrixOption = nullptr;
    CLI::Option* portOption = nullptr;
    CLI::Option* listenOption = nullptr;
};

// The App keeps the addresses of these fields and writes through them while parsing, so `options`
// must stay where it is until then.
void AddOptions(CLI::App& app, Options* options) {
    app.add_option("--module", options->modulePath,
                   "the module to load (default: the one beside this program)");
    app.add_option("--scene", options->scenePath, "a scene file (JSON); flags override its keys");
    app.add_option("--resources", options->resources,
                   "the folder that holds resource/animation/ (default: the samples)");
    options->trackOption =
        app.add_option("--track", options->track, "the track to play, by name without .cam (UTF-8)");
    options->framesOption =
        app.add_option("--frames", options->framesText,
                       "frames to run, 0 to " + std::to_string(records::kMostSceneFrames) + " (default 150)");
    options->frameMsOption =
        app.add_option("--frame_ms,--frame-ms", options->frameMsText,
                       "milliseconds a frame (default " + std::to_string(kDefaultFrameMs) + ")");
    options->actOption = app.add_option("--act_type,--act", options->act,
                                        "the character's act.type (default: no such attribute)");
    // Exactly sixteen values must follow the flag; a shorter list fails while parsing, so
    // ParseMatrix gets either all of them or none.
    options->matrixOption =
        app.add_option("--model-matrix", options->modelMatrix,
                       "the model's world matrix, 16 numbers in row order (the scene's model.world)")
            ->expected(16);
    app.add_flag("--realize", options->realize, "also put the rig into the layer realize");
    app.add_flag("--list-classes", options->listClasses,
                 "load the module, write the classes it offers and stop");
    app.add_option("--no-service", options->missingServices, "a service the host does not have (repeatable)");
    app.add_option("--fail-allocation", options->failAllocation,
                   "make the host's Nth allocation fail (counted from 1)");
    app.add_option("--short-read", options->readLimit,
                   "deliver at most this many bytes a file read, as a short file would");
    app.add_option("--format", options->format, "csv or jsonl (default csv)")
        ->check(CLI::IsMember({"csv", "jsonl"}));
    app.add_option("-o,--out", options->outPath, "write the rows here; - is standard output (the default)");
    app.add_option("--svg", options->svgPath, "draw the camera path into this SVG file");
    app.add_option("--html", options->htmlPath,
                   "write a 3D preview of the scene into this HTML page (opens offline)");
    app.add_flag("--serve", options->serve,
                 "serve the 3D preview on http://127.0.0.1:PORT/, re-played whenever the scene, its track "
                 "or the glTF it came from changes; the page can edit the track (Ctrl-C ends)");
    // CLI11 checks the range itself, so port 70000 is a parse error, which main turns into
    // kExitBadInput.
    options->portOption = app.add_option("--port", options->port, "--serve's port (default: a free one)")
                              ->check(CLI::Range(0, 65535));
    options->listenOption = app.add_option("--listen", options->listen,
                                           "--serve's address (default 127.0.0.1; another one is warned of)");
}

// There is no default case, so a compiler that warns of unhandled enumerators points here when a
// status is added. The last return covers a value outside the enumeration and counts it as a
// failure.
int ExitCodeOf(devhost::PlayStatus status) {
    switch (status) {
        case devhost::PlayStatus::kPlayed:
            return kExitOk;
        case devhost::PlayStatus::kModuleFailed:
            return kExitFailed;
        case devhost::PlayStatus::kSceneRefused:
            return kExitBadInput;
    }
    return kExitFailed;
}

// Returns the code it is given, so that a caller can report and leave in one statement.
int Fail(const std::string& message, int code) {
    PrintError(std::cerr, kShotrigPlayProgram, message);
    return code;
}

// Loads the module without reading a scene; a module that does not load gives kExitFailed, a
// failed write kExitIoFailure.
int ListClasses(const Options& options) {
    devhost::DevHost host(".");
    std::string problem;
    if (!host.LoadModule(options.modulePath, &problem)) {
        return Fail(problem, kExitFailed);
    }
    tools::BlockOutput out;
    bool written = out.Open(options.outPath);
    for (const std::string& name : host.ClassNames()) {
        // `written` is tested first, so after one failed write no further name is added.
        written = written && out.Add(tools::TerminalText(name) + "\n");
    }
    // Commit is reached only when every name was written; otherwise the output's own error is
    // told.
    return written && out.Commit() ? kExitOk : Fail(out.error(), kExitIoFailure);
}

// The scene file, then the flags over it.
int ReadScene(const Options& options, records::Scene* scene) {
    // Expects a Scene with its default values: without a scene file, whatever no flag sets is left
    // as it came. Serve calls this with an empty scenePath, to lay the flags over a scene it has
    // read itself.
    std::string problem;
    if (!options.scenePath.empty() && !tools::ReadSceneFile(options.scenePath, scene, &problem)) {
        return Fail(problem, kExitBadInput);
    }
    // The option is tested and not its text, so --track "" does override the scene's track.
    if (*options.trackOption) {
        scene->track = options.track;
    }
    if (*options.framesOption &&
        !ParseCount("--frames", options.framesText, records::kMostSceneFrames, &scene->frames)) {
        return kExitBadInput;
    }
    if (*options.frameMsOption && !ParseCount("--frame_ms", options.frameMsText,
                                              std::numeric_limits<uint32_t>::max(), &scene->frameMs)) {
        return kExitBadInput;
    }
    if (*options.actOption) {
        scene->actType = options.act;
    }
    // A moving model takes its matrix from the motion, so one given by flag would have no effect;
    // it is refused instead of being dropped silently.
    if (*options.matrixOption && scene->motion && !scene->motion->world.empty()) {
        return Fail(
            "--model-matrix: the scene's model moves (model.motion.world); its world matrix is "
            "the motion's at each frame",
            kExitBadInput);
    }
    if (*options.matrixOption && !ParseMatrix(options.modelMatrix, &scene->world)) {
        return kExitBadInput;
    }
    // The flag can only switch this on; a scene that asks for realize keeps it without the flag.
    scene->realize = scene->realize || options.realize;
    // Tested after the flags are applied, so it judges the number of frames that will be played,
    // whether it came from the file or from --frames.
    if (!options.htmlPath.empty() && scene->frames > kMostPreviewFrames) {
        return Fail("--html: a preview page holds at most " + std::to_string(kMostPreviewFrames) +
                        " frames, not " + std::to_string(scene->frames),
                    kExitBadInput);
    }
    // Asked before the run, so that a long scene is not played only to fail when its page is
    // written.
    if (!options.htmlPath.empty() && !preview::PageAssetsAvailable()) {
        return Fail(
            "this build has no preview page: run `npm ci --ignore-scripts` in web/, configure and build "
            "again",
            kExitFailed);
    }
    return kExitOk;
}

// Where a run writes: the rows as they come, the pictures once it has played.
struct Outputs {
    // Replaced together once the run has succeeded, or none is.
    tools::OutputSet files;
    // Members are destroyed in reverse order, so `files` above outlives the three outputs that are
    // opened on it.
    tools::BlockOutput rows;
    // This and `html` hold a value only when their flag was given, and the later steps test them
    // instead of the flags.
    std::optional<tools::BlockOutput> svg;
    std::optional<tools::BlockOutput> html;
    // Made by OpenOutputs when there is an --html, given its rows by Play and rendered by
    // WritePictures.
    std::optional<preview::Page> page;
    tools::ThinnedSamples<pathplot::PathSample> path{kMostPictureSamples};
};

// No output may be an input or another output, and every output is opened first: a bad path is
// told before anything is played.
int OpenOutputs(const Options& options, const records::Scene& scene, Outputs* outputs) {
    // Has to be the same choice of folder as in Play; otherwise the check below would guard a
    // track other than the one played.
    const std::string root = options.resources.empty() ? devhost::SampleResourceRoot() : options.resources;
    // The track counts as an input although no flag names its file: an -o that points at it would
    // replace what is being played.
    std::vector<tools::NamedPath> inputs = {{"the track", root + "/" + TrackFilePath(scene.track)}};
    if (!options.scenePath.empty()) {
        inputs.push_back({"--scene", options.scenePath});
    }
    std::vector<tools::NamedPath> paths = {{"-o", options.outPath}};
    if (!options.svgPath.empty()) {
        paths.push_back({"--svg", options.svgPath});
    }
    if (!options.htmlPath.empty()) {
        paths.push_back({"--html", options.htmlPath});
    }
    std::string problem;
    // Comes before the first Open, so that paths that clash are refused with no output opened yet.
    if (!tools::CheckOutputsApart(inputs, paths, &problem)) {
        return Fail(problem, kExitBadInput);
    }
    if (!outputs->rows.Open(outputs->files, options.outPath)) {
        return Fail(outputs->rows.error(), kExitIoFailure);
    }
    if (!options.svgPath.empty()) {
        outputs->svg.emplace();
        if (!outputs->svg->Open(outputs->files, options.svgPath)) {
            return Fail(outputs->svg->error(), kExitIoFailure);
        }
    }
    if (!options.htmlPath.empty()) {
        outputs->html.emplace();
        if (!outputs->html->Open(outputs->files, options.htmlPath)) {
            return Fail(outputs->html->error(), kExitIoFailure);
        }
        outputs->page = PreviewPage(scene, options.scenePath);
        // ReadScene has limited the frames to kMostPreviewFrames when --html is given, so this
        // reserves room for at most a million rows.
        outputs->page->rows.reserve(scene.frames);
    }
    return kExitOk;
}

// Plays the scene, writing each frame's row as it is played and keeping what the pictures need.
int Play(const Options& options, const records::Scene& scene, Outputs* outputs) {
    devhost::PlayOptions play;
    play.modulePath = options.modulePath;
    play.resourceRoot = options.resources.empty() ? devhost::SampleResourceRoot() : options.resources;
    play.missingServices = options.missingServices;
    play.failAllocation = options.failAllocation;
    play.readLimit = options.readLimit;
    // Trace lines go to standard error, as standard output may be carrying the rows.
    play.traceEcho = [](const std::string& line) { std::cerr << tools::TerminalText(line) << "\n"; };
    const bool csv = options.format == "csv";
    // Starts as true for jsonl, which has no header line; for csv it already tells whether the
    // header could be written.
    bool written = !csv || outputs->rows.Add(rows::CsvHeader() + "\n");
    const devhost::PlayResult result =
        devhost::PlayScene(scene, play, [&](const records::FrameRecord& frame) {
            // Frames without a camera add no sample, and without --svg nothing is collected.
            if (frame.camera && outputs->svg) {
                outputs->path.Add({(*frame.camera)[0], (*frame.camera)[1]});
            }
            if (outputs->page) {
                outputs->page->rows.push_back(frame);
            }
            // Rows go straight into the output's block: no text is built a frame.
            std::string* block = outputs->rows.block();
            // Neither call ends the line, so the newline follows for both. Added comes after all
            // of it, since the text was put straight into the block and not passed through Add.
            if (csv) {
                rows::AppendCsvRow(frame, block);
            } else {
                rows::AppendJsonLine(frame, scene.realize, block);
            }
            block->push_back('\n');
            // Once false this stays false, and Added is not called again; the return value tells
            // PlayScene whether the row went out.
            written = written && outputs->rows.Added();
            return written;
        });
    // Comes ahead of every return below, so blocks left alive are told whether the run succeeded
    // or not.
    for (const std::string& block : result.liveBlocks) {
        PrintError(std::cerr, kShotrigPlayProgram, "live block at shutdown: " + block);
    }
    // Tested before the play status, so that a full disk or a closed pipe exits with
    // kExitIoFailure whatever status PlayScene gives for a run whose rows could not be written.
    if (!written) {
        return Fail(outputs->rows.error(), kExitIoFailure);
    }
    if (result.status != devhost::PlayStatus::kPlayed) {
        return Fail(result.message, ExitCodeOf(result.status));
    }
    // The module is silent by design; say what the host sees. A track that is named and plays
    // nothing fails the run, so that a script sees it; a scene that names none plays as asked.
    if (result.framesPlayed != 0 && !result.anyCamera) {
        const std::string why = "no camera was placed: " + devhost::ExplainNoCamera(scene, play.resourceRoot);
        if (!scene.track.empty()) {
            return Fail(why, kExitFailed);
        }
        // No track was named, so the reason is only told and the run goes on to its normal end.
        PrintError(std::cerr, kShotrigPlayProgram, why);
    } else if (result.framesPlayed == 0 && !scene.track.empty()) {
        // With --frames 0 no frame can show whether the track works, so a named track is checked
        // by itself: one that cannot be used fails the run even though nothing was played.
        const std::string problem = devhost::TrackLoadProblem(scene, play.resourceRoot);
        if (!problem.empty()) {
            return Fail("the track would place no camera: " + problem, kExitFailed);
        }
    }
    // Sends out the rows still waiting in the block. An output file takes its place only at the
    // Commit in WritePictures.
    return outputs->rows.Flush() ? kExitOk : Fail(outputs->rows.error(), kExitIoFailure);
}

// Runs without --svg and --html too, because the Commit here is what puts the rows file in place.
int WritePictures(const Options& options, const records::Scene& scene, Outputs* outputs) {
    // A picture that fails returns before the Commit, so the rows file is not replaced either.
    if (outputs->svg &&
        (!outputs->svg->Add(pathplot::RenderSvg(Picture(scene, outputs->path))) || !outputs->svg->Flush())) {
        return Fail(outputs->svg->error(), kExitIoFailure);
    }
    if (outputs->html &&
        (!outputs->html->Add(preview::RenderPage(*outputs->page)) || !outputs->html->Flush())) {
        return Fail(outputs->html->error(), kExitIoFailure);
    }
    std::string problem;
    if (!outputs->files.Commit(&problem)) {
        return Fail(problem, kExitIoFailure);
    }
    // Told only after the Commit, when the file really stands under its name.
    if (outputs->svg) {
        PrintNote(std::cerr, kShotrigPlayProgram, "camera path drawn in " + options.svgPath);
    }
    if (outputs->html) {
        PrintNote(std::cerr, kShotrigPlayProgram, "3D preview written to " + options.htmlPath);
    }
    return kExitOk;
}

}  // namespace

// The live preview: the scene read again whenever its files change, with the flags laid over it
// as now; no files are written but the track a page saves.
int Serve(const Options& options) {
    // "-" is the default of -o, so any other value means that the flag was given.
    if (!options.htmlPath.empty() || !options.svgPath.empty() || options.outPath != "-") {
        return Fail("--serve writes no files: leave out -o, --svg and --html", kExitBadInput);
    }
    if (!preview::PageAssetsAvailable()) {
        return Fail(
            "this build has no preview page: run `npm ci --ignore-scripts` in web/, configure and build "
            "again",
            kExitFailed);
    }
    ServeRequest request;
    request.session.scenePath = options.scenePath;
    // Called for each reading of the scene, so it starts from an empty Scene: a key removed from
    // the file must not live on from the last reading. It holds its own copy of the options.
    request.session.loadScene = [options](records::Scene* scene, std::string* error) {
        *scene = records::Scene{};
        if (!options.scenePath.empty() && !tools::ReadSceneFile(options.scenePath, scene, error)) {
            *error = "shotrig-play: " + *error;
            return false;
        }
        // The flags were read once already: they lay over the scene as they did then.
        Options flags = options;
        // With no path ReadScene skips the file, which was read just above, and only lays the
        // flags over it.
        flags.scenePath.clear();
        // ReadScene has already printed the exact cause on standard error; `error` gets the
        // general text.
        if (ReadScene(flags, scene) != kExitOk) {
            *error = "shotrig-play: the flags do not apply to the scene";
            return false;
        }
        // ReadScene applies its own limit only with --html, which this mode refuses, so the frames
        // are counted here.
        if (scene->frames > kMostPreviewFrames) {
            *error = "shotrig-play: --serve: a preview page holds at most " +
                     std::to_string(kMostPreviewFrames) + " frames, not " + std::to_string(scene->frames);
            return false;
        }
        return true;
    };
    request.session.play.modulePath = options.modulePath;
    request.session.play.resourceRoot =
        options.resources.empty() ? devhost::SampleResourceRoot() : options.resources;
    request.session.play.missingServices = options.missingServices;
    request.session.play.failAllocation = options.failAllocation;
    request.session.play.readLimit = options.readLimit;
    request.session.pageOf = [scenePath = options.scenePath](const records::Scene& scene) {
        return PreviewPage(scene, scenePath);
    };
    request.listen = options.listen;
    request.port = options.port;
    return ServeScene(std::move(request));
}

int main(int argc, char** argv) {
    platform::UseUtf8Console();
    // Stands in for argc and argv from here on, and has to stay alive while the App parses.
    platform::Utf8Arguments arguments(argc, argv);
    // A reader that goes away is a failed write, reported and exited with its own status.
    platform::IgnoreBrokenPipes();
    CLI::App app{
        "Plays a scene through the development host: loads the Shotrig module, creates a rig, sends it\n"
        "a model, a character and a track, runs the frames and writes the camera of each frame.\n"
        "Flags are spelt as the scene file's keys (--frame_ms, --act_type); the older --frame-ms and\n"
        "--act are still read. Trace lines go to stderr.\n"
        "Exit 0 played, 1 the module failed or the named track placed no camera, 2 bad input,\n"
        "3 reading or writing failed."};
    // Paths like /data/x.cam are arguments, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    Options options;
    AddOptions(app, &options);
    try {
        app.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::ParseError& problem) {
        // exit prints the help or the error. It returns 0 for --help, which is not a failure;
        // CLI11's other codes are all turned into kExitBadInput, to keep to the statuses of
        // exit_codes.h.
        const int code = app.exit(problem);
        return code == 0 ? kExitOk : kExitBadInput;
    }
    // Comes before the scene is read, so the classes can be listed without a usable scene or
    // track.
    if (options.listClasses) {
        return ListClasses(options);
    }
    if ((*options.portOption || *options.listenOption) && !options.serve) {
        return Fail("--port and --listen go with --serve", kExitBadInput);
    }
    records::Scene scene;
    Outputs outputs;
    // Under --serve this reading is a check: a bad scene file or flag ends the program with its
    // own status before a server starts. The scene itself is dropped, as Serve reads it again
    // through loadScene.
    int code = ReadScene(options, &scene);
    if (code == kExitOk && options.serve) {
        return Serve(options);
    }
    // Each step runs only if the one before gave kExitOk, so the first failure becomes the exit
    // status. A failed step also keeps WritePictures from its Commit, and the output files are
    // then not replaced.
    code = code == kExitOk ? OpenOutputs(options, scene, &outputs) : code;
    code = code == kExitOk ? Play(options, scene, &outputs) : code;
    return code == kExitOk ? WritePictures(options, scene, &outputs) : code;
}
