// camtrack: inspects, converts, generates and draws camera track files.
#include <CLI/CLI.hpp>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "apps/camtrack_command.h"
#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "apps/program_messages.h"
#include "platform/console.h"
#include "platform/stop_requests.h"
#include "rules/shotrig_api.h"
#include "tools/formats/track_csv.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_generators.h"
#include "tools/formats/track_report.h"
#include "tools/io/block_output.h"
#include "tools/io/output_file.h"
#include "tools/io/output_set.h"
#include "tools/pictures/path_svg.h"
#include "tools/pictures/preview_html.h"
#include "tools/pictures/track_page.h"
#include "tools/pictures/track_picture.h"
#include "tools/text/text_escape.h"

namespace {

// Printed as the footer of the program's own help and of each subcommand's, so the text has to
// hold for them all. A changed status in any handler needs a change here too.
constexpr char kExitCodes[] =
    "Exit codes, for every command:\n"
    "  0  done (info: the track plays as meant)\n"
    "  1  info: the track would not play as meant\n"
    "  2  bad input: a flag or value out of range, a track or CSV that is missing, unreadable,\n"
    "     a folder, too large to play, or malformed (the message names the line and column)\n"
    "  3  writing failed: no such folder, no space, a closed stream; an existing output is kept";

// Output is built up to this size before it is written, so large tracks stream in constant memory.
constexpr size_t kWriteChunkBytes = 1 << 20;
// A preview page of more keys is too large for a browser to open, as shotrig-play's --html.
constexpr size_t kMostPreviewKeys = 1000000;

// Prints the message to standard error and hands the code back, so a handler can report and leave
// in one `return Fail(...)`.
int Fail(const std::string& message, int code) {
    PrintError(std::cerr, kCamtrackProgram, message);
    return code;
}

// For content already whole in memory. The writer's error text is passed on as it is and the
// status is the one for failed writing; WriteGenerated and to-csv stream instead.
int WriteAll(const std::string& path, const std::string& content) {
    std::string error;
    return tools::WriteFileAtomically(path, content, &error) ? kExitOk : Fail(error, kExitIoFailure);
}

// Registration and work are apart: the options are bound now, filled in by the parse in main, and
// read when the returned handler runs. CLI11 keeps a reference to the bound string, so it lives on
// the heap, and the handler's copy of the shared pointer keeps it alive after this function
// returns. The other commands here do the same with an Options struct.
CamtrackCommand AddInfo(CLI::App& parent) {
    auto file = std::make_shared<std::string>();
    auto* app = parent.add_subcommand("info", "describe a track; exit 1 when it would not play as meant");
    app->add_option("FILE", *file, "the .cam file")->required();
    return {app, [file] {
                std::string error;
                uint64_t size = 0;
                // The size is asked before any key is read, so a file past the playable limit is
                // described from its size alone and never loaded.
                if (!tools::TrackFileSize(*file, &size, &error)) {
                    return Fail(error, kExitBadInput);
                }
                tools::TrackReport report;
                // A file of exactly the limit is still read and inspected; one byte more takes the
                // other branch.
                if (size > kLargestPlayableTrackBytes) {
                    report = tools::InspectUnplayableSize(size);
                } else {
                    tools::TrackData track;
                    if (!tools::ReadTrackFile(*file, &track, &error)) {
                        return Fail(error, kExitBadInput);
                    }
                    report = tools::InspectTrack(track);
                }
                // The whole report is gathered before it is written: the file name, then the
                // indented report lines, the problems and the verdict.
                std::string text = tools::TerminalText(*file) + "\n";
                for (const std::string& line : report.lines) {
                    text += "  " + line + "\n";
                }
                for (const tools::TrackProblem& problem : report.problems) {
                    text += "  problem: " + problem.text + "\n";
                }
                text += report.playsAsMeant() ? "  plays as meant\n" : "  would not play as meant\n";
                // The path - stands for standard output. A failed write is returned before the
                // verdict, so a script never takes status 0 or 1 for a report that did not get
                // out.
                if (!tools::WriteFileAtomically("-", text, &error)) {
                    return Fail(error, kExitIoFailure);
                }
                return report.playsAsMeant() ? kExitOk : kExitFailed;
            }};
}

// A track the rig will not play is still written, with a word on standard error.
void WarnOfNonFiniteValues(const std::string& file, const tools::TrackData& track) {
    // An empty string means there is nothing to report. The caller goes on either way, and the
    // exit status does not change.
    const std::string problem = tools::NonFiniteProblem(track);
    if (!problem.empty()) {
        PrintNote(std::cerr, kCamtrackProgram, tools::TerminalText(file) + ": " + problem);
    }
}

CamtrackCommand AddToCsv(CLI::App& parent) {
    struct Options {
        std::string file;
        // This default makes standard output the target when -o is not given; the note about
        // trailing bytes goes to standard error and so stays out of the CSV.
        std::string out = "-";
    };
    auto options = std::make_shared<Options>();
    auto* app = parent.add_subcommand("to-csv", "write a track as CSV (x,y,z,ax,ay,az)");
    app->add_option("FILE", options->file, "the .cam file")->required();
    app->add_option("-o,--out", options->out, "the CSV file; - or none for standard output");
    return {app, [options] {
                tools::TrackData track;
                std::string error;
                const tools::NamedPath input = {"the track", options->file};
                // Checked before the track is read or the output opened, so a command that names
                // one file as both input and output is refused while that file is still whole.
                if (!tools::CheckOutputsApart({input}, {{"-o", options->out}}, &error)) {
                    return Fail(error, kExitBadInput);
                }
                if (!tools::ReadTrackFile(options->file, &track, &error)) {
                    return Fail(error, kExitBadInput);
                }
                // Bytes that do not fill a key are reported and dropped, not refused. With 24-byte
                // keys, a file of 50 bytes gives two rows and a note of 2 trailing bytes.
                if (track.trailingBytes != 0) {
                    PrintNote(std::cerr, kCamtrackProgram,
                              tools::TerminalText(options->file) + ": " +
                                  std::to_string(track.trailingBytes) +
                                  " trailing bytes after the last whole key are not written");
                }
                WarnOfNonFiniteValues(options->file, track);
                tools::BlockOutput out(kWriteChunkBytes);
                // `written` carries the first failure through the rest: if Open or the header
                // fails, the loop does not start, and a failed row ends it. A track without keys
                // gives the header alone.
                bool written = out.Open(options->out) && out.Add(tools::CsvHeader());
                for (size_t index = 0; written && index < track.keys.size(); ++index) {
                    written = out.Add(tools::CsvRow(track.keys[index]));
                }
                // Commit is reached only when each Add succeeded. Whichever step failed, its
                // reason is read from out.error().
                return written && out.Commit() ? kExitOk : Fail(out.error(), kExitIoFailure);
            }};
}

CamtrackCommand AddFromCsv(CLI::App& parent) {
    struct Options {
        std::string file;
        std::string out;
    };
    auto options = std::make_shared<Options>();
    auto* app = parent.add_subcommand("from-csv", "write a CSV of keys as a track");
    app->add_option("FILE", options->file, "the CSV file")->required();
    app->add_option("-o,--out", options->out, "the .cam file; - for standard output")->required();
    return {app, [options] {
                std::string text, error;
                std::vector<CameraKey> keys;
                const tools::NamedPath input = {"the CSV file", options->file};
                if (!tools::CheckOutputsApart({input}, {{"-o", options->out}}, &error)) {
                    return Fail(error, kExitBadInput);
                }
                if (!tools::ReadTextFile(options->file, &text, &error)) {
                    return Fail(error, kExitBadInput);
                }
                if (!tools::TrackFromCsv(text, &keys, &error)) {
                    return Fail(options->file + ": " + error, kExitBadInput);
                }
                // The limit can be tested only once the rows are parsed. It comes before WriteAll,
                // so an oversized CSV leaves an existing output as it was.
                if (keys.size() > kMostPlayableKeys) {
                    return Fail(options->file + ": " + std::to_string(keys.size()) + " keys; " +
                                    kTrackSizeLimitReason,
                                kExitBadInput);
                }
                return WriteAll(options->out, tools::EncodeTrack(keys));
            }};
}

// Keys made one by one and written as they come, so the largest playable track needs no more memory
// than a small one.
int WriteGenerated(const std::string& path, uint32_t count, const std::function<CameraKey(uint32_t)>& key) {
    tools::BlockOutput out(kWriteChunkBytes);
    bool written = out.Open(path);
    std::string bytes;
    for (uint32_t index = 0; written && index < count; ++index) {
        // AppendKey adds to the end of the string, so it must be emptied each time: without this
        // the third Add would pass 72 bytes, three keys, instead of 24. Reusing one string also
        // spares an allocation per key.
        bytes.clear();
        tools::AppendKey(key(index), &bytes);
        written = out.Add(bytes);
    }
    return written && out.Commit() ? kExitOk : Fail(out.error(), kExitIoFailure);
}

// Built from the limit itself, so the help of orbit and line follows when the limit changes.
const std::string kKeysHelp =
    " (2 to " + std::to_string(kMostPlayableKeys) + "; " + kTrackSizeLimitReason + ")";

// Registered under `make`, not under the program itself. The defaults come from OrbitParameters,
// while the help strings state them by hand, so a changed default has to be changed in both
// places.
CamtrackCommand AddMakeOrbit(CLI::App& make) {
    struct Options {
        tools::OrbitParameters orbit;
        std::string out;
    };
    auto options = std::make_shared<Options>();
    auto* app = make.add_subcommand("orbit", "a circle round the model, looking at it");
    app->add_option("--radius", options->orbit.radius, "radius (default 5)");
    app->add_option("--height", options->orbit.height, "height of the camera above the model (default 1)");
    app->add_option("--keys", options->orbit.keys, "keys (default 151: ten seconds)" + kKeysHelp);
    app->add_option("--turns", options->orbit.turns, "turns (default 1)");
    app->add_option("--pitch", options->orbit.pitch, "angle x in radians (default 0; negative looks down)");
    app->add_option("-o,--out", options->out, "the .cam file; - for standard output")->required();
    return {app, [options] {
                std::string error;
                // Must come before GeneratedKeyCount, which turns the key option into the count
                // that drives the loop; a value out of range ends here with no output opened.
                if (!tools::CheckOrbit(options->orbit, &error)) {
                    return Fail(error, kExitBadInput);
                }
                // The lambda below holds this copy by reference. That is sound because
                // WriteGenerated makes its last call to the lambda before it returns.
                const tools::OrbitParameters orbit = options->orbit;
                return WriteGenerated(options->out, tools::GeneratedKeyCount(orbit.keys),
                                      [&orbit](uint32_t index) { return tools::OrbitKey(orbit, index); });
            }};
}

CamtrackCommand AddMakeLine(CLI::App& make) {
    struct Options {
        tools::LineParameters line;
        // Kept apart from `line` so that an empty vector can mean the flag was not given. `--from
        // 0 0 0` holds three zeros and is not empty, so it does replace the default start.
        std::vector<double> from, to;
        std::string out;
    };
    auto options = std::make_shared<Options>();
    auto* app = make.add_subcommand("line", "a straight move at a fixed heading");
    // CLI11 refuses any other number of values during the parse, so the copies in the handler
    // write exactly three coordinates or are skipped.
    app->add_option("--from", options->from, "start x y z (default -5 1 5)")->expected(3);
    app->add_option("--to", options->to, "end x y z (default 5 1 5)")->expected(3);
    app->add_option("--keys", options->line.keys, "keys (default 31)" + kKeysHelp);
    app->add_option("--yaw", options->line.yaw, "angle y in radians (default 0)");
    app->add_option("--pitch", options->line.pitch, "angle x in radians (default 0; negative looks down)");
    app->add_option("-o,--out", options->out, "the .cam file; - for standard output")->required();
    return {app, [options] {
                // A local copy takes the given ends over the defaults; `from` and `to` are
                // replaced independently, so giving one leaves the other at its default.
                tools::LineParameters line = options->line;
                if (!options->from.empty()) {
                    std::copy(options->from.begin(), options->from.end(), line.from);
                }
                if (!options->to.empty()) {
                    std::copy(options->to.begin(), options->to.end(), line.to);
                }
                std::string error;
                // Runs after the ends are merged, so that the values given on the command line are
                // checked and not just the defaults.
                if (!tools::CheckLine(line, &error)) {
                    return Fail(error, kExitBadInput);
                }
                return WriteGenerated(options->out, tools::GeneratedKeyCount(line.keys),
                                      [&line](uint32_t index) { return tools::LineKey(line, index); });
            }};
}

CamtrackCommand AddPlot(CLI::App& parent) {
    struct Options {
        std::string file;
        std::string svg;
        std::string html;
    };
    auto options = std::make_shared<Options>();
    auto* app = parent.add_subcommand("plot", "draw a track's keys as an SVG picture or a 3D preview page");
    app->add_option("FILE", options->file, "the .cam file")->required();
    app->add_option("--svg", options->svg, "the SVG file; - for standard output");
    app->add_option("--html", options->html, "the HTML page (a 3D preview that opens offline)");
    return {app, [options] {
                // Neither flag is required on its own, so the parser accepts a plot without an
                // output; the rule that at least one is needed is kept here.
                if (options->svg.empty() && options->html.empty()) {
                    return Fail("plot: give --svg FILE, --html FILE or both", kExitBadInput);
                }
                // Holds just the outputs that were asked for. The role is both the name used in
                // messages and what picks the renderer in the loop below.
                std::vector<tools::NamedPath> outputs;
                if (!options->svg.empty()) {
                    outputs.push_back({"--svg", options->svg});
                }
                if (!options->html.empty()) {
                    outputs.push_back({"--html", options->html});
                }
                std::string error;
                if (!tools::CheckOutputsApart({{"the track", options->file}}, outputs, &error)) {
                    return Fail(error, kExitBadInput);
                }
                tools::TrackData track;
                if (!tools::ReadTrackFile(options->file, &track, &error)) {
                    return Fail(error, kExitBadInput);
                }
                // Applies to the page alone: a track of 1000001 keys can still be drawn with
                // --svg. When both are asked for, the refusal stops both, since no output is open
                // yet.
                if (!options->html.empty() && track.keys.size() > kMostPreviewKeys) {
                    return Fail("--html: a preview page holds at most " + std::to_string(kMostPreviewKeys) +
                                    " keys, not " + std::to_string(track.keys.size()),
                                kExitBadInput);
                }
                // Asked before any output is opened, so a build without the page's assets does not
                // leave the SVG of a double request written by itself.
                if (!options->html.empty() && !preview::PageAssetsAvailable()) {
                    return Fail(
                        "this build has no preview page: run `npm ci --ignore-scripts` in web/, "
                        "configure and build again",
                        kExitFailed);
                }
                // Both pictures are replaced together, or neither.
                tools::OutputSet files;
                for (const tools::NamedPath& output : outputs) {
                    tools::OutputFile* file = files.Open(output.path, &error);
                    // Rendering is skipped when the file did not open, and the test below then
                    // reports the error Open left. Any role but --svg gets the HTML page, so a
                    // third kind of output would need its own branch.
                    const std::string text =
                        file == nullptr ? std::string()
                        : output.role == "--svg"
                            ? pathplot::RenderSvg(tools::TrackPicture(options->file, track))
                            : preview::RenderPage(tools::TrackPage(options->file, track));
                    if (file == nullptr || !file->Write(text, &error)) {
                        return Fail(error, kExitIoFailure);
                    }
                }
                // Reached only after every requested picture has been written in full; until then
                // a failure returns without committing.
                return files.Commit(&error) ? kExitOk : Fail(error, kExitIoFailure);
            }};
}

// Every command's --help ends with the exit codes, whoever registered it.
void AddExitCodesToEveryHelp(CLI::App& app) {
    // The filter that accepts everything matters: without a filter CLI11 lists the subcommands
    // chosen on the command line, and before the parse there are none. The recursion reaches the
    // commands nested under `make`.
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        command->footer(kExitCodes);
        AddExitCodesToEveryHelp(*command);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is a failed write, reported and exited with its own status, the
    // temporaries removed.
    platform::IgnoreBrokenPipes();
    platform::UseUtf8Console();
    // Holds the arguments as UTF-8 for the parse below, so file names reach the commands in the
    // encoding that their path handling expects.
    platform::Utf8Arguments arguments(argc, argv);
    CLI::App app{
        "Inspects, converts, generates and draws Shotrig camera tracks (.cam: headerless 24-byte keys\n"
        "of x, y, z, angle x, angle y, angle z as little-endian floats, 15 keys a second)."};
    // Paths like /data/x.cam are arguments, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    // Exactly one command has to be given; running the program bare is a parse error and exits as
    // bad input.
    app.require_subcommand(1);
    app.footer(kExitCodes);

    // Holds the commands that do work. `make` is left out because it has no handler of its own:
    // one of its two children is matched instead.
    std::vector<CamtrackCommand> commands;
    commands.push_back(AddInfo(app));
    commands.push_back(AddToCsv(app));
    commands.push_back(AddFromCsv(app));
    auto* make = app.add_subcommand("make", "generate a track");
    make->require_subcommand(1);
    commands.push_back(AddMakeOrbit(*make));
    commands.push_back(AddMakeLine(*make));
    commands.push_back(AddPlot(app));
    commands.push_back(tools::AddFromGltf(app));
    commands.push_back(tools::AddToGltf(app));
    // Has to follow the last registration, as a command added later would get no footer.
    AddExitCodesToEveryHelp(app);

    try {
        app.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::ParseError& problem) {
        // CLI11 also throws for --help. exit() prints the help or the error and returns 0 for
        // help, so that ends as success, while the library's own nonzero codes are all folded into
        // the one status for bad input.
        const int code = app.exit(problem);
        return code == 0 ? kExitOk : kExitBadInput;
    }
    for (const CamtrackCommand& command : commands) {
        // An App converts to true when it was chosen in the parse. For `make orbit` that is the
        // orbit entry, and its handler's result becomes the exit status.
        if (*command.app) {
            return command.run();
        }
    }
    return kExitOk;
}
