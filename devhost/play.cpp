/*
 * Plays a scene through the development host and explains why a track gave no camera. ScenePlayer
 * goes through Start, then PlayFrame once a frame, then Finish, which takes the entities down and
 * reads the allocation ledger. Both PlayScene functions wrap that order, one handing frames to a
 * sink and the other collecting them. Failures are gathered in one PlayResult as status and
 * message. TrackLoadProblem works apart from a play, checking the track's file on disk step by
 * step and returning the first problem it meets.
 */
#include "devhost/play.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "devhost/dev_host.h"
#include "devhost/scene_builder.h"
#include "host/host_names.h"
#include "platform/utf8_path.h"
#include "rules/camera_key.h"
#include "rules/shotrig_api.h"
#include "rules/track_limits.h"
#include "rules/track_name.h"
#include "rules/track_path_text.h"

namespace devhost {

ScenePlayer::ScenePlayer(PlayOptions options) : options_(std::move(options)) {}

ScenePlayer::~ScenePlayer() {
    // The builder refers to the host; the host takes its entities down before the module goes.
    builder_.reset();
    host_.reset();
}

bool ScenePlayer::Start(const records::Scene& scene) {
    // The builder and the motion are given this member, not the caller's scene, so the caller's
    // may go away after Start.
    scene_ = scene;
    std::string problem;
    if (!CheckScene(scene_, &problem)) {
        result_.status = PlayStatus::kSceneRefused;
        result_.message = problem;
        return false;
    }
    host_ = std::make_unique<DevHost>(options_.resourceRoot);
    host_->SetTraceEcho(options_.traceEcho);
    // The map says whether a service is present and the host wants to know whether it is missing,
    // hence the negation.
    for (const auto& service : scene_.services) {
        host_->SetServiceMissing(service.first, !service.second);
    }
    // Applied after the scene's own list, so a service named here is missing even if the scene
    // sets it to true.
    for (const std::string& missing : options_.missingServices) {
        host_->SetServiceMissing(missing, true);
    }
    // The fault switches are set before the module connects and any entity is made, so they cover
    // the set-up as well as the frames.
    host_->ledger().FailAllocationNumber(options_.failAllocation);
    host_->files().SetReadLimit(options_.readLimit);
    if (options_.entry != nullptr) {
        host_->Connect(options_.entry);
    } else if (!host_->LoadModule(options_.modulePath, &problem)) {
        result_.status = PlayStatus::kModuleFailed;
        result_.message = problem;
        return false;
    }
    builder_ = std::make_unique<SceneBuilder>(*host_, scene_);
    // Done before AddRig, so the model and the character already exist when the rig is made.
    if (!builder_->MakeModelAndCharacter(&problem)) {
        result_.status = PlayStatus::kModuleFailed;
        result_.message = problem;
        return false;
    }
    if (scene_.motion) {
        motion_.emplace(*scene_.motion);
    }
    try {
        if (!builder_->AddRig(&rig_, &problem)) {
            result_.status = PlayStatus::kModuleFailed;
            result_.message = problem;
            return false;
        }
    } catch (const _EXS& raised) {
        result_.status = PlayStatus::kModuleFailed;
        result_.message = std::string("fatal: ") + raised.text;
        return false;
    }
    started_ = true;
    return true;
}

// Needs a Start that returned true, since the host and the builder are used without a check. The
// same record may be passed for every frame: the camera and both attached entries are reset before
// they are filled.
void ScenePlayer::PlayFrame(records::FrameRecord* record) {
    RecordingRenderService& render = host_->render();
    render.keepAll = false;
    // The service keeps its last camera from frame to frame, so only a changed count shows that
    // this frame set one. If the count goes from 7 to 9, two cameras were set and the second is
    // recorded.
    const uint64_t camerasBefore = render.count;
    if (motion_) {
        // The host's clock after this frame's step is the time the rig plays at in it.
        motion_->Place(host_->Model(builder_->model()), host_->clockMs() + scene_.frameMs);
    }
    host_->RunFrame(scene_.frameMs);
    record->frame = host_->frame();
    record->timeMs = host_->clockMs();
    record->camera.reset();
    if (render.count != camerasBefore) {
        record->camera = std::array<Vector3, 3>{render.last.eye, render.last.target, render.last.up};
        result_.anyCamera = true;
    }
    for (size_t entry = 0; entry < 2; ++entry) {
        record->attached[entry].reset();
        const std::vector<EntityId>& made = host_->counters().modelsOfModule;
        // The entry stays empty when the scene does not realize, when the module has made fewer
        // models, or when the host gives no model for the id. With one model made, only entry 0
        // can be filled.
        HostModel* attached = scene_.realize && entry < made.size() ? host_->Model(made[entry]) : nullptr;
        if (attached != nullptr) {
            records::Matrix16 world;
            std::copy(attached->worldMatrix, attached->worldMatrix + 16, world.begin());
            record->attached[entry] = world;
        }
    }
    ++result_.framesPlayed;
}

// Call it once and last: it moves the result out, so result() has nothing dependable afterwards.
// It also works after a failed Start, even one refused before a host existed.
PlayResult ScenePlayer::Finish() {
    if (host_) {
        // Entities hold blocks from the ledger, so they must go before it is read, or they would
        // be listed as left live. The trace is copied afterwards and so includes lines written
        // during the take-down.
        host_->DestroyAllEntities();
        result_.trace = host_->traceLines();
        for (const LiveBlock& block : host_->ledger().LiveBlocks()) {
            result_.liveBlocks.push_back(std::to_string(block.size) + " bytes from " + block.sourceFile +
                                         ":" + std::to_string(block.sourceLine));
        }
        // Only a play that was good so far is turned into a failure here; an earlier status and
        // message are kept, with the blocks still listed.
        if (!result_.liveBlocks.empty() && result_.status == PlayStatus::kPlayed) {
            result_.status = PlayStatus::kModuleFailed;
            result_.message = "allocation ledger not empty at shutdown";
        }
    }
    started_ = false;
    return std::move(result_);
}

PlayResult PlayScene(const records::Scene& scene, const PlayOptions& options, const FrameSink& sink) {
    ScenePlayer player(options);
    if (player.Start(scene)) {
        records::FrameRecord record;
        for (uint32_t frame = 0; frame < scene.frames; ++frame) {
            player.PlayFrame(&record);
            // The refused frame has already been played and counted: if the sink returns false on
            // the third frame, framesPlayed is 3. The sink has to be callable, as an empty
            // std::function throws when called.
            if (!sink(record)) {
                break;
            }
        }
    }
    // Reached after a failed Start too, as this is how its status and message get back to the
    // caller.
    return player.Finish();
}

// Memory grows with the number of frames, because each record is copied.
PlayResult PlayScene(const records::Scene& scene, const PlayOptions& options) {
    std::vector<records::FrameRecord> frames;
    PlayResult result = PlayScene(scene, options, [&frames](const records::FrameRecord& record) {
        frames.push_back(record);
        return true;
    });
    result.frames = std::move(frames);
    return result;
}

namespace {

// NaN or an infinity in a float of the file's whole keys: the rig loads none of such a track.
bool HoldsNonFiniteValue(const std::filesystem::path& file, uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    constexpr size_t kChunkKeys = 4096;
    std::vector<char> chunk(kChunkKeys * sizeof(CameraKey));
    // Rounding down to whole keys leaves out a partial key at the end. A file of 10000 keys is
    // read in chunks of 4096, 4096 and 1808, so memory does not grow with the file. A file that
    // does not open skips the loop.
    for (uintmax_t left = size / sizeof(CameraKey) * sizeof(CameraKey); left != 0 && in;) {
        const size_t count = static_cast<size_t>(std::min<uintmax_t>(left, chunk.size()));
        if (!in.read(chunk.data(), static_cast<std::streamsize>(count))) {
            // A failed read is not reported as a bad value; ExplainNoCamera then falls through to
            // its last message.
            return false;
        }
        if (HoldsNonFinite(chunk.data(), count / sizeof(float))) {
            return true;
        }
        left -= count;
    }
    return false;
}

}  // namespace

// The order of the checks matters: each one relies on those before it, and the cheap tests on the
// name come before any disk access.
std::string TrackLoadProblem(const records::Scene& scene, const std::string& resourceRoot) {
    namespace fs = std::filesystem;
    const std::string hostPath = TrackHostPath(scene.track);
    const std::string shown = "\"" + scene.track + "\"";
    if (scene.track.empty()) {
        return "the scene names no track";
    }
    if (scene.track.size() > kLongestTrackName) {
        return "the track name " + shown + " is too long: the path " + hostPath + " does not fit the " +
               std::to_string(kTrackPathCapacity) + " bytes the module has for it";
    }
    DiskFileService files(resourceRoot);
    // A refused name and a path that Resolve leaves empty share the message below, and a refused
    // name is never resolved.
    const std::string diskPath = IsTrackNameAccepted(scene.track.c_str()) ? files.Resolve(hostPath) : "";
    if (diskPath.empty()) {
        return "the track name " + shown + " leaves the track folder, so nothing is loaded";
    }
    std::error_code error;
    const fs::path file = platform::PathFromUtf8(diskPath);
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) {
        // The host adds the extension: "shot.cam" is looked for as shot.cam.cam.
        const std::string extension = kTrackExtension;
        // The name must be longer than the extension, so a bare ".cam" gets no hint to use an
        // empty name. For "shot.cam" the last four characters match and the hint is "shot".
        const bool named =
            scene.track.size() > extension.size() &&
            scene.track.compare(scene.track.size() - extension.size(), extension.size(), extension) == 0;
        return "there is no track " + shown + ": " + diskPath + " does not exist" +
               (named ? "; track names take no extension (\"" +
                            scene.track.substr(0, scene.track.size() - extension.size()) + "\")"
                      : "");
    }
    if (!fs::is_regular_file(status)) {
        return "the track " + shown + " is not a file: " + diskPath;
    }
    // This call sets or clears error itself, so nothing left over from the status call is mistaken
    // for a sizing failure.
    const uintmax_t size = fs::file_size(file, error);
    if (error) {
        return "the track " + shown + " cannot be sized: " + diskPath + ": " + error.message();
    }
    if (size > kLargestPlayableTrackBytes) {
        return "the track " + shown + " is " + std::to_string(size) + " bytes; " + kTrackSizeLimitReason;
    }
    // Past this test there is at least one whole key, so the value check below has something to
    // read.
    if (size < sizeof(CameraKey)) {
        return "the track " + shown + " holds no whole key: " + std::to_string(size) + " bytes, a key has " +
               std::to_string(sizeof(CameraKey));
    }
    if (HoldsNonFiniteValue(file, size)) {
        return "the track " + shown + " holds NaN or an infinity, so the rig loads none of its keys (" +
               diskPath + ")";
    }
    return "";
}

// Meant for a play that set no camera. The file is checked first; if nothing is wrong with it, the
// cause is put down to allocating or reading the keys, which options such as failAllocation can
// bring about.
std::string ExplainNoCamera(const records::Scene& scene, const std::string& resourceRoot) {
    const std::string problem = TrackLoadProblem(scene, resourceRoot);
    if (!problem.empty()) {
        return problem;
    }
    return "the track \"" + scene.track + "\" was not loaded: its keys could not be allocated or read (" +
           DiskFileService(resourceRoot).Resolve(TrackHostPath(scene.track)) + ")";
}

}  // namespace devhost
