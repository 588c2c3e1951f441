// camtrack: inspects, converts, generates and draws camera track files.
#include <CLI/CLI.hpp>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "shotrig/host_camera.h"
#include "tools/camtrack_gltf.h"
#include "tools/output_file.h"
#include "tools/path_svg.h"
#include "tools/preview_html.h"
#include "tools/track_file.h"

namespace {

// Exit status for arguments or input that cannot be used. Status 1 is kept for a failed write, for
// a build without the preview page, and for a track that info finds would not play as meant.
constexpr int kBadInput = 2;

// Hands the status back so that a caller can report and leave in one return statement. The message
// goes to stderr, apart from any CSV on stdout.
int Fail(const std::string& message, int code = kBadInput) {
    std::cerr << "camtrack: " << message << "\n";
    return code;
}

// Binary mode hands the CSV parser the line endings as they are in the file. When the file does
// not open, *text is left untouched and *error names the path.
bool ReadText(const std::string& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::stringstream content;
    // For an empty file this insertion sets failbit on content, but str() does not look at it, so
    // the caller gets an empty text and true.
    content << in.rdbuf();
    *text = content.str();
    return true;
}

// Keys as the rig places them in the model's frame with an identity world matrix: x mirrored.
pathplot::PathPicture Picture(const std::string& name, const tools::TrackData& track) {
    pathplot::PathPicture picture;
    picture.title = "Camera keys of " + name;
    picture.subtitle = std::to_string(track.keys.size()) + " keys at 15 a second, in the model's frame " +
                       "(identity world, no eye height)";
    for (const tools::Key& key : track.keys) {
        const double x = -key.values[0], y = key.values[1], z = key.values[2];
        // The angles are negated and yaw is turned by half a circle, so a key with zero angles
        // looks along -z: yaw = -pi gives dx = 0, dz = -1. With angle x = -0.5, pitch is 0.5 and
        // dy = -sin(0.5) = -0.48, a look downwards.
        const double pitch = -key.values[3], yaw = -key.values[4] - 3.14159265358979;
        const double dx = std::cos(pitch) * std::sin(yaw), dy = -std::sin(pitch),
                     dz = std::cos(pitch) * std::cos(yaw);
        // The direction has length 1 (cos² + sin² of pitch), so the second point lies one unit
        // ahead of the camera.
        picture.samples.push_back({{x, y, z}, pathplot::Point3{x + dx, y + dy, z + dz}});
    }
    picture.model = pathplot::Point3{0, 0, 0};
    return picture;
}

// One row a key, the camera as the rig places it for an identity world matrix and no eye height.
preview::Page PreviewPage(const std::string& name, const tools::TrackData& track) {
    preview::Page page;
    // Only the title and subtitle are used from the picture; the cameras below come from
    // HostCameraOfKey instead of Picture's own formula.
    const pathplot::PathPicture picture = Picture(name, track);
    page.title = picture.title;
    page.subtitle = picture.subtitle;
    for (size_t index = 0; index < track.keys.size(); ++index) {
        const float* v = track.keys[index].values;
        const HostCamera camera = HostCameraOfKey(CameraKey{v[0], v[1], v[2], v[3], v[4], v[5]});
        preview::Row& row = page.rows.emplace_back();
        row.frame = index;
        // Each time is worked out from the index, so rounding does not add up from row to row: at
        // 15 keys a second, keys 1, 2 and 15 fall at 67, 133 and 1000 ms.
        row.timeMs = static_cast<uint64_t>(
            std::llround(static_cast<double>(index) * 1000.0 / tools::kTrackKeysPerSecond));
        const preview::Point eye{camera.eye.x, camera.eye.y, camera.eye.z};
        // The page takes a point to look at, so the look vector is added to the eye. Up is fixed
        // at +y, as a key holds no roll.
        row.camera = preview::Camera{
            eye, {eye[0] + camera.look.x, eye[1] + camera.look.y, eye[2] + camera.look.z}, {0, 1, 0}};
    }
    return page;
}

}  // namespace

// Options are bound to local variables, the arguments are parsed once, and then the branch of the
// chosen subcommand runs and returns the exit status. The parser writes into these variables, so
// they must outlive the parse.
int main(int argc, char** argv) {
    CLI::App app{
        "Inspects, converts, generates and draws Shotrig camera tracks (.cam: headerless 24-byte keys\n"
        "of x, y, z, angle x, angle y, angle z as little-endian floats, 15 keys a second)."};
    // Paths like /data/x.cam are arguments, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);

    std::string infoFile;
    auto* info = app.add_subcommand("info", "describe a track; exit 1 when it would not play as meant");
    info->add_option("FILE", infoFile, "the .cam file")->required();

    std::string toCsvFile, toCsvOut;
    auto* toCsv = app.add_subcommand("to-csv", "write a track as CSV (x,y,z,ax,ay,az)");
    toCsv->add_option("FILE", toCsvFile, "the .cam file")->required();
    toCsv->add_option("-o,--out", toCsvOut, "the CSV file (default stdout)");

    std::string fromCsvFile, fromCsvOut;
    auto* fromCsv = app.add_subcommand("from-csv", "write a CSV of keys as a track");
    fromCsv->add_option("FILE", fromCsvFile, "the CSV file")->required();
    fromCsv->add_option("-o,--out", fromCsvOut, "the .cam file")->required();

    auto* make = app.add_subcommand("make", "generate a track");
    make->require_subcommand(1);
    tools::OrbitParameters orbit;
    std::string orbitOut;
    auto* makeOrbit = make->add_subcommand("orbit", "a circle round the model, looking at it");
    makeOrbit->add_option("--radius", orbit.radius, "radius (default 5)");
    makeOrbit->add_option("--height", orbit.height, "height of the camera above the model (default 1)");
    // The first key is at time zero, so 151 keys span 150 intervals, ten seconds at 15 a second.
    // Two is the least that makes an interval; the upper bound already means a file of 2.4 GB.
    makeOrbit->add_option("--keys", orbit.keys, "keys (default 151: ten seconds)")
        ->check(CLI::Range(2u, 100000000u));
    makeOrbit->add_option("--turns", orbit.turns, "turns (default 1)");
    makeOrbit->add_option("--pitch", orbit.pitch, "angle x in radians (default 0; negative looks down)");
    makeOrbit->add_option("-o,--out", orbitOut, "the .cam file")->required();
    tools::LineParameters line;
    // These stay empty unless the option is given, which is how the branch below knows to keep the
    // defaults in line. expected(3) ensures that a given one holds exactly three numbers.
    std::vector<double> from, to;
    std::string lineOut;
    auto* makeLine = make->add_subcommand("line", "a straight move at a fixed heading");
    makeLine->add_option("--from", from, "start x y z (default -5 1 5)")->expected(3);
    makeLine->add_option("--to", to, "end x y z (default 5 1 5)")->expected(3);
    makeLine->add_option("--keys", line.keys, "keys (default 31)")->check(CLI::Range(2u, 100000000u));
    makeLine->add_option("--yaw", line.yaw, "angle y in radians (default 0)");
    makeLine->add_option("--pitch", line.pitch, "angle x in radians (default 0; negative looks down)");
    makeLine->add_option("-o,--out", lineOut, "the .cam file")->required();

    std::string plotFile, plotOut, plotHtml;
    auto* plot = app.add_subcommand("plot", "draw a track's keys as an SVG picture or a 3D preview page");
    plot->add_option("FILE", plotFile, "the .cam file")->required();
    plot->add_option("--svg", plotOut, "the SVG file");
    plot->add_option("--html", plotHtml, "the HTML page (a 3D preview that opens offline)");

    // Constructed before the parse because it works on app; Run() can answer only after it.
    const tools::GltfCommands gltfCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& problem) {
        // A request for help also arrives as a ParseError, with code 0 after exit() has printed
        // the text. The library's various error codes all become kBadInput.
        const int code = app.exit(problem);
        return code == 0 ? 0 : kBadInput;
    }

    // A value means the command was handled there and is the exit status; without one, the
    // branches below decide.
    if (const auto code = gltfCommands.Run()) {
        return *code;
    }
    std::string error;
    // A subcommand converts to true when it was named in the arguments.
    if (*info) {
        tools::TrackData track;
        if (!tools::ReadTrackFile(infoFile, &track, &error)) {
            return Fail(error);
        }
        const tools::TrackReport report = tools::InspectTrack(track);
        std::cout << infoFile << "\n";
        for (const std::string& text : report.lines) {
            std::cout << "  " << text << "\n";
        }
        for (const std::string& text : report.problems) {
            std::cout << "  problem: " << text << "\n";
        }
        std::cout << (report.playsAsMeant() ? "  plays as meant\n" : "  would not play as meant\n");
        // Status 1 lets a script tell a readable track with problems from a file that could not be
        // read, which gives 2.
        return report.playsAsMeant() ? 0 : 1;
    }
    if (*toCsv) {
        tools::TrackData track;
        if (!tools::ReadTrackFile(toCsvFile, &track, &error)) {
            return Fail(error);
        }
        // A file of 50 bytes holds two whole keys and 2 bytes over. That is a warning, not a
        // failure, and it goes to stderr so that CSV piped from stdout stays free of it.
        if (track.trailingBytes != 0) {
            std::cerr << "camtrack: " << toCsvFile << ": " << track.trailingBytes
                      << " trailing bytes after the last whole key are not written\n";
        }
        const std::string csv = tools::TrackToCsv(track.keys);
        if (toCsvOut.empty()) {
            std::cout << csv;
            return 0;
        }
        return tools::WriteFileAtomically(toCsvOut, csv, &error) ? 0 : Fail(error, 1);
    }
    if (*fromCsv) {
        std::string text;
        std::vector<tools::Key> keys;
        if (!ReadText(fromCsvFile, &text, &error)) {
            return Fail(error);
        }
        // The output is written only after the whole text has parsed, so a bad CSV leaves an
        // existing track as it was. The file name is put in front here, while ReadText's message
        // already has it.
        if (!tools::TrackFromCsv(text, &keys, &error)) {
            return Fail(fromCsvFile + ": " + error);
        }
        return tools::WriteFileAtomically(fromCsvOut, tools::EncodeTrack(keys), &error) ? 0 : Fail(error, 1);
    }
    if (*makeOrbit) {
        return tools::WriteFileAtomically(orbitOut, tools::EncodeTrack(tools::MakeOrbit(orbit)), &error)
                   ? 0
                   : Fail(error, 1);
    }
    if (*makeLine) {
        // The copy has no bound of its own: it relies on the three values the option enforces.
        if (!from.empty())
            std::copy(from.begin(), from.end(), line.from);
        if (!to.empty())
            std::copy(to.begin(), to.end(), line.to);
        return tools::WriteFileAtomically(lineOut, tools::EncodeTrack(tools::MakeLine(line)), &error)
                   ? 0
                   : Fail(error, 1);
    }
    if (*plot) {
        tools::TrackData track;
        if (!tools::ReadTrackFile(plotFile, &track, &error)) {
            return Fail(error);
        }
        // The parser accepts plot with neither output, so the check is made here.
        if (plotOut.empty() && plotHtml.empty()) {
            return Fail("plot: give --svg FILE, --html FILE or both");
        }
        // Checked before either file is written: with both outputs asked for, a build without the
        // page leaves no SVG behind.
        if (!plotHtml.empty() && !preview::PageAssetsAvailable()) {
            return Fail(
                "this build has no preview page: run `npm ci --ignore-scripts` in web/, configure and build "
                "again",
                1);
        }
        if (!plotOut.empty() &&
            !tools::WriteFileAtomically(plotOut, pathplot::RenderSvg(Picture(plotFile, track)), &error)) {
            return Fail(error, 1);
        }
        // The SVG is already in place by now and stays there if this write fails.
        if (!plotHtml.empty() && !tools::WriteFileAtomically(
                                     plotHtml, preview::RenderPage(PreviewPage(plotFile, track)), &error)) {
            return Fail(error, 1);
        }
        return 0;
    }
    return 0;
}
