#include "apps/camtrack_gltf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

#include "apps/exit_codes.h"
#include "apps/program_messages.h"
#include "platform/console.h"
#include "platform/utf8_path.h"
#include "records/scene.h"
#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/shotrig_api.h"
#include "rules/track_name.h"
#include "rules/track_path_text.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_scene.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_track.h"
#include "tools/io/output_file.h"
#include "tools/io/output_set.h"
#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// Keys go to the file in pieces of this size.
constexpr size_t kWriteChunkBytes = size_t{1} << 16;

bool EndsWith(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) {
        return false;
    }
    std::string end = text.substr(text.size() - tail.size());
    for (char& letter : end) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    return end == tail;
}

// Whether a JSON file can hold the text as it is: UTF-8, which a name from the disk need not be.
bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// The glTF file as the scene records it: as seen from the scene's folder, so that the two can
// move together, or whole where no relative path leads to it.
std::string RecordedGltfFile(const FromGltfOptions& options) {
    std::error_code failure;
    const fs::path input = fs::absolute(platform::PathFromUtf8(options.input));
    const fs::path relative =
        fs::relative(input, fs::absolute(platform::PathFromUtf8(options.scene)).parent_path(), failure);
    return (failure || relative.empty() ? input : relative).generic_u8string();
}

}  // namespace

double EyeHeightOfAct(const std::string& act) { return EyeHeightOfAction(act.c_str()); }

namespace {

// The eye height to take off the camera, and the act type a scene names for it; a problem
// otherwise (bad input).
std::string ChooseEyeHeight(const FromGltfOptions& options, std::optional<std::string>* act,
                            double* eyeHeight) {
    const bool withScene = !options.scene.empty();
    *act = options.act;
    *eyeHeight = kDefaultEyeHeight;
    if (options.act) {
        if (withScene && TerminalText(*options.act) != *options.act) {
            return "--act " + TerminalText(*options.act) +
                   ": a scene file is UTF-8 and names no control character; give the act type so";
        }
        *eyeHeight = EyeHeightOfAct(*options.act);
    } else if (options.eyeHeight) {
        *eyeHeight = *options.eyeHeight;
        if (!std::isfinite(*eyeHeight)) {
            return "--eye-height must be a finite number";
        }
        if (withScene && !ActOfEyeHeight(*eyeHeight, act)) {
            return "a scene cannot play eye height " + ShortNumberText(*eyeHeight) +
                   ": the host lifts the eye by " + EyeHeightsText() + "; use --act";
        }
        if (withScene) {
            // The height the scene's host will add, to the last bit.
            *eyeHeight = EyeHeightOfAction(*act ? (*act)->c_str() : nullptr);
        }
    }
    return "";
}

// Why the scene could not name the track or the glTF file it came from, or nothing; the glTF
// file as the scene records it.
std::string SceneNamesProblem(const FromGltfOptions& options, const std::string& trackName,
                              std::string* recordedGltf) {
    const std::string problem = SceneTrackProblem(options.output, trackName);
    if (!problem.empty()) {
        return "-o " + TerminalText(options.output) + ": " + problem;
    }
    // The live preview finds the glTF again by this name; a name changed to fit would name
    // another file.
    *recordedGltf = RecordedGltfFile(options);
    if (!IsUtf8(*recordedGltf)) {
        return TerminalText(options.input) +
               ": the scene records the glTF file's name, and a UTF-8 scene file cannot hold this one; "
               "rename "
               "the file";
    }
    return "";
}

// The document, read, and no output over it or its buffers.
bool LoadApartFromOutputs(const FromGltfOptions& options, gltf::Document* document, std::string* error) {
    if (!gltf::LoadDocument(options.input, document, error)) {
        return false;
    }
    std::vector<NamedPath> inputs = {{"the glTF file", options.input}};
    for (const std::string& buffer : document->files) {
        inputs.push_back({"its buffer", buffer});
    }
    std::vector<NamedPath> outputs = {{"-o", options.output}};
    if (!options.scene.empty()) {
        outputs.push_back({"--scene", options.scene});
    }
    return CheckOutputsApart(inputs, outputs, error);
}

gltf::FromGltfRequest RequestOf(const FromGltfOptions& options, double eyeHeight) {
    gltf::FromGltfRequest request;
    request.camera = options.camera;
    request.follow = options.follow;
    request.animation = options.animation;
    request.eyeHeight = eyeHeight;
    request.recordFollowed = !options.scene.empty();
    if (!options.scene.empty()) {
        // Longer, the scene would ask for more frames than shotrig-play plays: refused before a key
        // is made, as the track alone would be past its own limit.
        request.mostKeys = static_cast<size_t>(std::min<uint64_t>(MostSceneKeys(), kMostPlayableKeys));
    }
    return request;
}

// The importer's refusal, with why a scene is shorter than a track when that is the cause.
std::string RefusalOfImport(const FromGltfOptions& options, const gltf::FromGltfRequest& request,
                            const std::string& error) {
    std::string problem = TerminalText(options.input) + ": " + error;
    if (!options.scene.empty() &&
        error.find(" " + std::to_string(request.mostKeys) + " keys") != std::string::npos) {
        problem += ": --scene writes a scene of one pass, and a scene plays at most " +
                   std::to_string(records::kMostSceneFrames) + " frames of " +
                   std::to_string(kDefaultFrameMs) + " ms (" +
                   std::to_string(uint64_t{records::kMostSceneFrames} * kDefaultFrameMs / 1000) + " s)";
    }
    return problem;
}

records::Scene SceneOfImport(const FromGltfOptions& options, const std::string& trackName,
                             const std::string& recordedGltf, const std::optional<std::string>& act,
                             const gltf::FromGltfResult& result) {
    records::Scene scene = SceneOfTrack(trackName, result.keyCount, act);
    // How the track was made, so that the live preview makes it again from a new export.
    scene.fromGltf = records::GltfSource{recordedGltf, options.camera, options.follow, options.animation};
    gltf::PutInScene(result, !options.follow.empty(), &scene);
    return scene;
}

void PrintImportWarnings(const FromGltfOptions& options, const gltf::FromGltfResult& result,
                         std::ostream& messages) {
    for (const std::string& warning : result.warnings) {
        PrintWarning(messages, kCamtrackProgram, TerminalText(options.input) + ": " + warning);
    }
}

// What the scene does with the followed model beyond holding it, so that a locator that was not
// found shows by its absence.
void PrintModelNote(const gltf::FollowedModel& model, std::ostream& messages) {
    std::string note;
    if (model.motion) {
        note = "the scene moves the model over " + std::to_string(model.motion->KeyCount()) + " keys";
    }
    if (!model.locators.empty()) {
        std::string names;
        for (const records::SceneLocator& locator : model.locators) {
            names += (names.empty() ? "\"" : " and \"") + locator.name + "\"";
        }
        note +=
            (note.empty() ? "the scene" : ", and") + std::string(" stands the attached models on ") + names;
    }
    if (!note.empty()) {
        PrintNote(messages, kCamtrackProgram, note);
    }
}

// A scene names its track; shotrig-play looks for it under its resource root.
void PrintHowToPreview(const FromGltfOptions& options, const std::string& trackName, std::ostream& messages) {
    const std::string trackFile = TrackFilePath(trackName);
    // The root is the folder the output stands in, less the folders of the track's path.
    const fs::path trackFolder = platform::PathFromUtf8(trackFile).parent_path();
    fs::path root = fs::absolute(platform::PathFromUtf8(options.output)).parent_path();
    bool underRoot = true;
    for (auto part = trackFolder.end(); underRoot && part != trackFolder.begin();) {
        --part;
        underRoot = root.filename() == *part;
        root = root.parent_path();
    }
    if (underRoot) {
        PrintNote(messages, kCamtrackProgram,
                  "preview with: shotrig-play --scene " + platform::ShellWord(options.scene) +
                      " --resources " + platform::ShellWord(platform::Utf8FromPath(root)));
    } else {
        PrintNote(messages, kCamtrackProgram,
                  "the scene plays the track \"" + TerminalText(trackName) +
                      "\", which shotrig-play finds as ROOT/" + TerminalText(trackFile) +
                      " with --resources ROOT");
    }
}

// What the options give before the file is read (the act type and eye height, the glTF file as
// the scene records it), or why they cannot (bad input).
std::string OptionsProblem(const FromGltfOptions& options, const std::string& trackName,
                           std::optional<std::string>* act, double* eyeHeight, std::string* recordedGltf) {
    const std::string problem = ChooseEyeHeight(options, act, eyeHeight);
    return problem.empty() && !options.scene.empty() ? SceneNamesProblem(options, trackName, recordedGltf)
                                                     : problem;
}

int FromGltf(const FromGltfOptions& options, std::ostream& messages) {
    auto fail = [&](const std::string& problem, int code) {
        PrintError(messages, kCamtrackProgram, problem);
        return code;
    };
    const bool withScene = !options.scene.empty();
    std::optional<std::string> act;
    double eyeHeight = 0;
    const std::string trackName = TrackNameOfFile(options.output);
    std::string recordedGltf;
    const std::string problem = OptionsProblem(options, trackName, &act, &eyeHeight, &recordedGltf);
    if (!problem.empty()) {
        return fail(problem, kExitBadInput);
    }
    gltf::Document document;
    std::string error;
    if (!LoadApartFromOutputs(options, &document, &error)) {
        return fail(error, kExitBadInput);
    }

    // Both outputs are open before a key is made, and replaced together once all is written.
    OutputSet files;
    OutputFile* track = files.Open(options.output, &error);
    OutputFile* sceneFile = track != nullptr && withScene ? files.Open(options.scene, &error) : nullptr;
    if (track == nullptr || (withScene && sceneFile == nullptr)) {
        return fail(error, kExitIoFailure);
    }
    std::string pending;
    bool writeFailed = false;
    gltf::FromGltfRequest request = RequestOf(options, eyeHeight);
    request.sink = [&](const CameraKey& key, std::string* writeError) {
        AppendKey(key, &pending);
        if (pending.size() < kWriteChunkBytes) {
            return true;
        }
        const bool written = track->Write(pending, writeError);
        pending.clear();
        writeFailed = !written;
        return written;
    };
    gltf::FromGltfResult result;
    if (!gltf::TrackFromDocument(document, request, &result, &error)) {
        files.Discard();
        return writeFailed ? fail(error, kExitIoFailure)
                           : fail(RefusalOfImport(options, request, error), kExitBadInput);
    }
    PrintImportWarnings(options, result, messages);
    if (!track->Write(pending, &error) ||
        (withScene && !sceneFile->Write(
                          SceneText(SceneOfImport(options, trackName, recordedGltf, act, result)), &error))) {
        files.Discard();
        return fail(error, kExitIoFailure);
    }
    if (!files.Commit(&error)) {
        return fail(error, kExitIoFailure);
    }
    if (withScene) {
        PrintModelNote(result.followed, messages);
        PrintHowToPreview(options, trackName, messages);
    }
    return kExitOk;
}

int ToGltf(const ToGltfOptions& options, std::ostream& messages) {
    auto fail = [&](const std::string& problem, int code) {
        PrintError(messages, kCamtrackProgram, problem);
        return code;
    };
    // Standard output takes the text form, which a terminal can show.
    const bool binary = EndsWith(options.output, ".glb");
    if (!binary && !EndsWith(options.output, ".gltf") && options.output != "-") {
        return fail(TerminalText(options.output) + ": the output ends in .gltf or .glb, or is - (.gltf)",
                    kExitBadInput);
    }
    std::vector<NamedPath> inputs = {{"the track", options.track}};
    if (!options.scene.empty()) {
        inputs.push_back({"--scene", options.scene});
    }
    std::string error;
    if (!CheckOutputsApart(inputs, {{"-o", options.output}}, &error)) {
        return fail(error, kExitBadInput);
    }
    TrackData track;
    if (!ReadTrackFile(options.track, &track, &error)) {
        return fail(error, kExitBadInput);
    }
    records::Scene scene;
    if (!options.scene.empty() && !ReadSceneFile(options.scene, &scene, &error)) {
        return fail(error, kExitBadInput);
    }
    if (track.trailingBytes != 0) {
        PrintWarning(messages, kCamtrackProgram,
                     TerminalText(options.track) + ": the last " + std::to_string(track.trailingBytes) +
                         " bytes are not a whole key and are left out");
    }
    gltf::ToGltfRequest request = gltf::RequestOfScene(scene);
    request.keys = std::move(track.keys);
    request.name = TrackNameOfFile(options.track);
    request.binary = binary;
    if (!gltf::CheckTrackForGltf(request, &error)) {
        return fail(TerminalText(options.track) + ": " + error, kExitBadInput);
    }
    // Written as it is made, in pieces: memory stays near the track's.
    OutputFile out;
    if (!out.Open(options.output, &error)) {
        return fail(error, kExitIoFailure);
    }
    const bool written = gltf::WriteTrackGltf(
        request, [&](std::string_view piece, std::string* problem) { return out.Write(piece, problem); },
        &error);
    if (!written || !out.Commit(&error)) {
        return fail(error, kExitIoFailure);
    }
    return kExitOk;
}

}  // namespace

// A file may ask for more memory than there is (tinygltf holds the whole document): that is a
// message and an exit status too, never an abort.
template <typename Run>
int Guarded(std::ostream& messages, const std::string& input, Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        PrintError(messages, kCamtrackProgram, TerminalText(input) + ": not enough memory to read it");
        return kExitIoFailure;
    } catch (const std::exception& failure) {
        PrintError(messages, kCamtrackProgram, TerminalText(input) + ": " + TerminalText(failure.what()));
        return kExitBadInput;
    }
}

int FromGltfCommand(const FromGltfOptions& options, std::ostream& messages) {
    return Guarded(messages, options.input, [&] { return FromGltf(options, messages); });
}

int ToGltfCommand(const ToGltfOptions& options, std::ostream& messages) {
    return Guarded(messages, options.track, [&] { return ToGltf(options, messages); });
}

CamtrackCommand AddFromGltf(CLI::App& parent) {
    struct Settings {
        FromGltfOptions options;
        double eyeHeight = 0;
        std::string act;
        CLI::Option* eyeHeightOption = nullptr;
        CLI::Option* actOption = nullptr;
    };
    auto settings = std::make_shared<Settings>();
    FromGltfOptions& from = settings->options;
    CLI::App* app = parent.add_subcommand(
        "from-gltf",
        "sample a glTF camera at 15 keys a second into a track, in the follow node's frame, without the "
        "eye height the host adds");
    app->add_option("GLTF", from.input, "the .gltf or .glb file")->required();
    app->add_option("--camera", from.camera, "the camera node, or a node above one camera")->required();
    app->add_option("--follow", from.follow,
                    "the node the rig follows (default: the world); a scene holds its motion and its "
                    "nodes \"fall\" and \"sabel\" as locators");
    settings->actOption =
        app->add_option("--act", settings->act, "the character's act.type, which sets the eye height");
    settings->eyeHeightOption =
        app->add_option("--eye-height", settings->eyeHeight, "the eye height to take off (default 1.5)");
    settings->actOption->excludes(settings->eyeHeightOption);
    app->add_option("--animation", from.animation, "the animation (default: the file's only one)");
    app->add_option("-o,--out", from.output, "the .cam file")->required();
    app->add_option(
        "--scene", from.scene,
        "also write a shotrig-play scene that previews the track, with the lens and the followed model");
    return {app, [settings] {
                FromGltfOptions options = settings->options;
                if (*settings->actOption) {
                    options.act = settings->act;
                }
                if (*settings->eyeHeightOption) {
                    options.eyeHeight = settings->eyeHeight;
                }
                return FromGltfCommand(options, std::cerr);
            }};
}

CamtrackCommand AddToGltf(CLI::App& parent) {
    auto options = std::make_shared<ToGltfOptions>();
    CLI::App* app = parent.add_subcommand(
        "to-gltf",
        "write a track as a glTF camera animated at every key under the model (moving as the scene moves it, "
        "its locators below it), and the eye path");
    app->add_option("TRACK", options->track, "the .cam file")->required();
    app->add_option(
        "--scene", options->scene,
        "a shotrig-play scene: the model's world, motion and locators, act.type, the lens and the "
        "names from-gltf recorded");
    app->add_option("-o,--out", options->output, "the .gltf or .glb file")->required();
    return {app, [options] { return ToGltfCommand(*options, std::cerr); }};
}

}  // namespace tools
