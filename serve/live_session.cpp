#include "serve/live_session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <system_error>

#include "devhost/disk_files.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/motion.h"
#include "rules/shotrig_api.h"
#include "rules/track_limits.h"
#include "rules/track_path_text.h"
#include "serve/key_body.h"
#include "tools/formats/row_block.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_report.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_frame_rate.h"
#include "tools/gltf/gltf_frames.h"
#include "tools/gltf/gltf_import.h"
#include "tools/gltf/gltf_track.h"
#include "tools/io/output_file.h"

namespace live {

namespace fs = std::filesystem;

namespace {

// Polls a problem must last before it is shown: a writer that pauses is not done.
constexpr int kSettlePolls = 8;
// Sets of rows kept to tell a play's rows against: the state's and those of a few plays, enough
// for a page that plays while the files change, or two pages at once.
constexpr size_t kKeptRowSets = 4;
constexpr char kBlockType[] = "application/octet-stream";

std::string Json(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string FileName(const std::string& path) {
    return platform::Utf8FromPath(platform::PathFromUtf8(path).filename());
}

// The name an export is offered under: never the glTF the scene came from, which a download
// into the same folder would replace.
std::string ExportFileName(const records::Scene& scene) {
    if (scene.fromGltf && !scene.fromGltf->file.empty()) {
        return platform::Utf8FromPath(platform::PathFromUtf8(scene.fromGltf->file).stem()) + "-edited.glb";
    }
    return FileName(scene.track) + ".glb";
}

bool AllFinite(const std::vector<CameraKey>& keys) {
    return !HoldsNonFinite(keys.data(), keys.size() * (kCameraKeySize / sizeof(float)));
}

std::string NewScratchRoot() {
    std::random_device device;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate = base / ("shotrig-live-" + std::to_string(device()));
        // The keys a page plays are the user's own business: the folder is the owner's alone
        // from the moment it exists.
        if (platform::CreatePrivateFolder(candidate)) {
            return platform::Utf8FromPath(candidate);
        }
    }
    return {};
}

// The key poses are played with each key held for three key spans, 200 ms, and one frame in the
// middle of each: the module's own camera at every key, with nothing blended in.
constexpr uint32_t kPoseFrameMs = 200;
constexpr int kPoseCopies = 3;
constexpr char kPoseTrack[] = "key_poses";

// Where the host finds the scene's track under `root`; empty when the name leaves the track folder.
std::string TrackPath(const std::string& root, const std::string& track) {
    return devhost::DiskFileService(root).Resolve(TrackHostPath(track));
}

// A save refused since the track changed under the page: the page offers to reload or overwrite.
Reply StaleReply(const std::string& reason) {
    Reply reply;
    reply.status = 409;
    reply.body = nlohmann::json{{"error", reason}, {"stale", true}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

// What `camtrack info` finds in the keys, in its words, with the keys each problem is about:
// "problems": [{"text", "keys": [first, last] or null}].
std::string ProblemsJson(const std::vector<CameraKey>& keys) {
    tools::TrackData track;
    track.keys = keys;
    nlohmann::json problems = nlohmann::json::array();
    for (const tools::TrackProblem& problem : tools::InspectTrack(track).problems) {
        problems.push_back({{"text", problem.text},
                            {"keys", problem.atKeys ? nlohmann::json{problem.firstKey, problem.lastKey}
                                                    : nlohmann::json(nullptr)}});
    }
    return "\"problems\":" + problems.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key of a moving model's motion it shows while track key `index` plays, on the track's first
// pass: the key handles and a placed key are cameras of the model there, not where it starts.
size_t MotionKeyWhileKeyPlays(const records::SceneMotion& motion, size_t index) {
    // Below the key count, a size_t.
    return static_cast<size_t>(
        MotionKeyAt(static_cast<uint64_t>(std::llround(KeyMilliseconds(static_cast<double>(index)))),
                    motion.rate, motion.KeyCount()));
}

// The scene's motion for playing `keyCount` keys one a pose frame, frame i (at (i + 1) pose
// frames) showing the model where it is while key i plays in the scene.
records::SceneMotion HeldMotion(const records::SceneMotion& motion, size_t keyCount) {
    records::SceneMotion held;
    held.rate = 1000.0 / kPoseFrameMs;
    for (size_t frame = 0; frame <= keyCount; ++frame) {
        const size_t key = MotionKeyWhileKeyPlays(motion, frame == 0 ? 0 : frame - 1);
        if (!motion.world.empty()) {
            held.world.push_back(motion.world[key]);
        }
        if (!motion.bones.empty()) {
            held.bones.push_back(motion.bones[key]);
        }
    }
    return held;
}

// The control keys the page is offered, within the keys it is sent and with the last of them;
// null when the track has none of its own (the page then offers every so many keys).
std::string ControlKeysJson(const std::vector<uint32_t>& steps, size_t keyCount) {
    if (steps.empty() || keyCount == 0) {
        return "null";
    }
    std::string text = "[";
    uint32_t last = 0;
    for (const uint32_t step : steps) {
        if (step < keyCount) {
            text += (text.size() > 1 ? "," : "") + std::to_string(step);
            last = step;
        }
    }
    if (last + 1 != keyCount) {
        text += (text.size() > 1 ? "," : "") + std::to_string(keyCount - 1);
    }
    return text + "]";
}

}  // namespace

LiveSession::LiveSession(SessionSetup setup) : setup_(std::move(setup)) {
    if (setup_.scratchRoot.empty()) {
        setup_.scratchRoot = NewScratchRoot();
    }
}

LiveSession::~LiveSession() {
    if (!setup_.scratchRoot.empty()) {
        std::error_code ignored;
        fs::remove_all(platform::PathFromUtf8(setup_.scratchRoot), ignored);
    }
}

uint64_t LiveSession::generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

bool LiveSession::ReadAll(bool settled, records::Scene* scene, std::string* trackFile,
                          std::vector<CameraKey>* keys, FileIdentity* identity, std::string* error) {
    trackFile->clear();
    *identity = FileIdentity{};
    if (!setup_.loadScene(scene, error)) {
        return false;
    }
    *trackFile = TrackPath(setup_.play.resourceRoot, scene->track);
    keys->clear();
    // Taken before the file is read: a change while it is read makes the next save stale.
    *identity = IdentityOf(*trackFile);
    if (trackFile->empty() || !StampOf(*trackFile).exists) {
        // Played all the same: the module's own account of a missing track is the message.
        return true;
    }
    tools::TrackData data;
    if (!tools::ReadTrackFile(*trackFile, &data, error)) {
        *error = "shotrig-play: " + *error;
        return false;
    }
    if (data.trailingBytes != 0 && !settled) {
        // Most likely still being written: taken as the host reads it only if it stays so.
        *error = "shotrig-play: " + *trackFile + ": " + std::to_string(data.trailingBytes) +
                 " bytes after the last whole key";
        return false;
    }
    *keys = std::move(data.keys);
    return true;
}

bool LiveSession::PlayInto(const records::Scene& scene, const std::string& resourceRoot, preview::Page* page,
                           std::string* error) {
    devhost::PlayOptions options = setup_.play;
    options.resourceRoot = resourceRoot;
    *page = setup_.pageOf(scene);
    page->rows.reserve(scene.frames);
    const devhost::PlayResult result =
        devhost::PlayScene(scene, options, [&](const records::FrameRecord& frame) {
            page->rows.push_back(frame);
            return true;
        });
    if (!result.liveBlocks.empty()) {
        *error = "shotrig-play: live block at shutdown: " + result.liveBlocks.front();
        return false;
    }
    if (result.status != devhost::PlayStatus::kPlayed) {
        *error = "shotrig-play: " + result.message;
        return false;
    }
    if (result.framesPlayed != 0 && !result.anyCamera) {
        *error = "shotrig-play: no camera was placed: " + devhost::ExplainNoCamera(scene, resourceRoot);
        return false;
    }
    return true;
}

void LiveSession::Rewatch() {
    std::vector<std::string> paths;
    if (!setup_.scenePath.empty()) {
        paths.push_back(setup_.scenePath);
    }
    if (!trackFile_.empty()) {
        paths.push_back(trackFile_);
    }
    if (!gltfFile_.empty()) {
        paths.push_back(gltfFile_);
    }
    watch_.Watch(paths);
}

std::string LiveSession::GltfPath(const records::Scene& scene) const {
    if (!scene.fromGltf) {
        return {};
    }
    const fs::path file = platform::PathFromUtf8(scene.fromGltf->file);
    if (file.is_absolute() || setup_.scenePath.empty()) {
        return platform::Utf8FromPath(file);
    }
    return platform::Utf8FromPath(platform::PathFromUtf8(setup_.scenePath).parent_path() / file);
}

bool LiveSession::MakeAgain(const std::string& trackFile, records::Scene* scene, std::vector<CameraKey>* keys,
                            FileIdentity* identity, std::string* error) {
    gltf::FromGltfRequest request;
    request.path = gltfFile_;
    request.camera = scene->fromGltf->camera;
    request.follow = scene->fromGltf->follow;
    request.animation = scene->fromGltf->animation;
    request.eyeHeight = EyeHeightOfAction(scene->actType ? scene->actType->c_str() : nullptr);
    request.recordFollowed = true;
    gltf::FromGltfResult made;
    if (trackFile.empty()) {
        *error = "shotrig-play: the track's name leaves the track folder";
        return false;
    }
    if (!gltf::TrackFromGltf(request, &made, error) ||
        !tools::WriteFileAtomically(trackFile, tools::EncodeTrack(made.keys), error)) {
        *error = "camtrack: " + *error;
        return false;
    }
    *keys = made.keys;
    *identity = IdentityOf(trackFile);
    watch_.Settle(trackFile);
    controlSteps_ = made.controlSteps;
    controlsGltf_ = gltfFile_;
    return KeepExportedModel(made, scene, error);
}

bool LiveSession::KeepExportedModel(const gltf::FromGltfResult& made, records::Scene* scene,
                                    std::string* error) {
    const bool followed = !scene->fromGltf->follow.empty();
    gltf::PutInScene(made, followed, scene);
    if (setup_.scenePath.empty()) {
        return true;
    }
    // The file read again as it is: what the session's own flags set stays out of it.
    records::Scene written;
    if (!tools::ReadSceneFile(setup_.scenePath, &written, error)) {
        return false;
    }
    const std::string before = tools::SceneText(written);
    gltf::PutInScene(made, followed, &written);
    const std::string after = tools::SceneText(written);
    if (after == before) {
        return true;
    }
    if (!tools::WriteFileAtomically(setup_.scenePath, after, error)) {
        *error = "camtrack: " + *error;
        return false;
    }
    watch_.Settle(setup_.scenePath);
    return true;
}

bool LiveSession::RereadAndPlay(bool settled, bool gltfChanged) {
    records::Scene scene;
    std::string trackFile, error;
    std::vector<CameraKey> keys;
    preview::Page page;
    FileIdentity identity;
    bool played = ReadAll(settled, &scene, &trackFile, &keys, &identity, &error);
    if (played && (gltfFile_ = GltfPath(scene)).size() != 0 && gltfChanged) {
        played = MakeAgain(trackFile, &scene, &keys, &identity, &error);
    }
    if (played && !gltfFile_.empty() && controlsGltf_ != gltfFile_) {
        FindControlSteps(scene);
    }
    played = played && PlayInto(scene, setup_.play.resourceRoot, &page, &error);
    if (!trackFile.empty()) {
        trackFile_ = trackFile;
    }
    Rewatch();
    std::string keysJson;
    if (played) {
        // The keys' cameras kept are another scene's.
        poseCameras_.clear();
        poseClock_.clear();
    }
    if (played && keys.size() > kMostEditedKeys) {
        // Not edited here: the page is sent the scene's rows, not every key and its camera.
        keysJson = "\"keys\":[],\"key_rows\":[]," + ProblemsJson(keys);
    } else if (played && !KeysAndCameras(scene, keys, &keysJson, &error)) {
        keysJson = "\"keys\":" + KeysJson(keys) + ",\"key_rows\":[]," + ProblemsJson(keys);
    }
    if (played) {
        ReadSourceFrames(scene, gltfChanged);
    }
    if (played) {
        scene_ = scene;
        shownTrackFile_ = trackFile;
        shownIdentity_ = identity;
        keys_ = std::move(keys);
        keysJson_ = keysJson;
        shown_ = std::make_shared<const preview::Page>(std::move(page));
        shownRowsId_ = Remember(shown_);
        error_.clear();
    } else if (settled) {
        // The last rows that played stay, with the problem above them.
        error_ = error;
    } else {
        pendingError_ = error;
        pendingPolls_ = 0;
        return false;
    }
    pendingError_.clear();
    ++generation_;
    return true;
}

void LiveSession::FindControlSteps(const records::Scene& scene) {
    gltf::FromGltfRequest request;
    request.path = gltfFile_;
    request.camera = scene.fromGltf->camera;
    request.follow = scene.fromGltf->follow;
    request.animation = scene.fromGltf->animation;
    // Only the keyframes' times are wanted here, not the keys.
    request.sink = [](const CameraKey&, std::string*) { return true; };
    gltf::FromGltfResult made;
    std::string ignored;
    controlSteps_.clear();
    if (gltf::TrackFromGltf(request, &made, &ignored)) {
        controlSteps_ = made.controlSteps;
    }
    // A glTF that cannot be read offers none, until it changes.
    controlsGltf_ = gltfFile_;
}

void LiveSession::Reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    RereadAndPlay(true, false);
}

bool LiveSession::Poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<std::string> changed = watch_.Poll();
    if (!changed.empty()) {
        if (std::find(changed.begin(), changed.end(), gltfFile_) != changed.end()) {
            pendingGltf_ = true;
        }
        const bool took = RereadAndPlay(false, pendingGltf_);
        pendingGltf_ = pendingGltf_ && !took;
        return took;
    }
    // Still so after a while: what the files say is what the user meant.
    if (pendingError_.empty() || ++pendingPolls_ < kSettlePolls) {
        return false;
    }
    const bool gltf = pendingGltf_;
    pendingGltf_ = false;
    return RereadAndPlay(true, gltf);
}

uint64_t LiveSession::Remember(std::shared_ptr<const preview::Page> page) {
    sent_.emplace_back(++lastRowsId_, std::move(page));
    while (sent_.size() > kKeptRowSets) {
        sent_.pop_front();
    }
    return lastRowsId_;
}

std::shared_ptr<const preview::Page> LiveSession::Sent(uint64_t id) const {
    for (const auto& entry : sent_) {
        if (entry.first == id) {
            return entry.second;
        }
    }
    return nullptr;
}

std::string LiveSession::StateJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    return "{" + StateMembers(shown_ ? preview::PageData(*shown_) : "null") + "}";
}

std::string LiveSession::StateEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return "{" + StateMembers(shown_ ? preview::PageHead(*shown_) : "null") +
           ",\"rows_id\":" + std::to_string(shownRowsId_) + "}";
}

Reply LiveSession::StateBlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    Reply reply;
    reply.contentType = kBlockType;
    const std::string members = StateMembers(shown_ ? preview::PageHead(*shown_) : "null") +
                                ",\"rows_id\":" + std::to_string(shownRowsId_);
    static const std::vector<records::FrameRecord> kNoRows;
    const std::vector<records::FrameRecord>& rows = shown_ ? shown_->rows : kNoRows;
    reply.body = rows::EncodeRowBlock(members, rows, rows::AllRows(rows.size()), shown_ && shown_->realize);
    return reply;
}

std::string LiveSession::StateMembers(const std::string& data) {
    std::string track = "null";
    if (scene_) {
        const bool editable =
            !trackFile_.empty() && !keys_.empty() && keys_.size() <= kMostEditedKeys && AllFinite(keys_);
        std::string why;
        if (trackFile_.empty()) {
            why = "the track's name leaves the track folder";
        } else if (keys_.empty()) {
            why = "the track has no keys";
        } else if (keys_.size() > kMostEditedKeys) {
            why = "the page edits tracks of at most " + std::to_string(kMostEditedKeys) + " keys";
        } else if (!editable) {
            why = "the track holds values that are not finite";
        }
        track = "{\"name\":" + Json(scene_->track) + ",\"file\":" + Json(FileName(trackFile_)) +
                ",\"version\":" + Json(shownIdentity_.Text()) +
                ",\"editable\":" + (editable ? "true" : "false") + ",\"not_editable\":" + Json(why) +
                ",\"from_gltf\":" + (gltfFile_.empty() ? "null" : Json(FileName(gltfFile_))) +
                ",\"source_frames\":" + SourceFramesJson() + ",\"control_keys\":" +
                ControlKeysJson(gltfFile_.empty() ? std::vector<uint32_t>{} : controlSteps_, keys_.size()) +
                "}";
    }
    return "\"generation\":" + std::to_string(generation_) +
           ",\"error\":" + (error_.empty() ? "null" : Json(error_)) + ",\"data\":" + data + "," +
           (scene_ ? keysJson_ : "\"keys\":null,\"key_rows\":[],\"problems\":[]") + ",\"track\":" + track;
}

void LiveSession::ReadSourceFrames(const records::Scene& scene, bool gltfChanged) {
    const std::string of = gltfFile_.empty() ? std::string() : gltfFile_ + '\n' + scene.fromGltf->animation;
    if (of == sourceFramesOf_ && !gltfChanged) {
        return;
    }
    sourceFramesOf_ = of;
    sourceFps_ = 0;
    sourceFirstFrame_ = 0;
    gltf::Document document;
    std::optional<gltf::SourceFrames> frames;
    std::string ignored;
    // Frame numbers are a help to read the timeline by: a file they cannot be read from has none.
    if (!of.empty() && gltf::LoadDocument(gltfFile_, &document, &ignored) &&
        gltf::SourceFramesOf(document, scene.fromGltf->animation, &frames, &ignored) && frames) {
        sourceFps_ = frames->fps;
        sourceFirstFrame_ = frames->firstFrame;
    }
}

std::string LiveSession::SourceFramesJson() const {
    if (sourceFps_ <= 0) {
        return "null";
    }
    return nlohmann::json{{"fps", sourceFps_}, {"first_frame", sourceFirstFrame_}}.dump();
}

std::string LiveSession::PageHtml(const std::string& liveLink) {
    std::lock_guard<std::mutex> lock(mutex_);
    preview::Page page;
    if (scene_) {
        page = setup_.pageOf(*scene_);
    }
    std::string html = preview::RenderPage(page);
    const size_t data = html.find("<script type=\"application/json\" id=\"preview-data\">");
    if (data == std::string::npos) {
        return html;
    }
    // The page carries the last rows that played as its own data, so it is whole before any event.
    const size_t open = html.find('>', data) + 1;
    const size_t close = html.find("</script>", open);
    if (shown_) {
        html.replace(open, close - open, preview::EmbeddedData(*shown_));
    }
    return InsertLiveLink(html, liveLink + "<script type=\"application/json\" id=\"live-generation\">" +
                                    std::to_string(generation_) +
                                    "</script><script type=\"application/json\" id=\"live-rows-id\">" +
                                    std::to_string(shown_ ? shownRowsId_ : 0) + "</script>");
}

bool LiveSession::KeysAndCameras(const records::Scene& scene, const std::vector<CameraKey>& keys,
                                 std::string* json, std::string* error) {
    std::string rows;
    if (!keys.empty() && !setup_.scratchRoot.empty()) {
        const auto bytesOf = [](const CameraKey& key) {
            return std::string(reinterpret_cast<const char*>(&key), sizeof(key));
        };
        if (poseCameras_.size() > 4 * keys.size() + 1024) {
            poseCameras_.clear();
        }
        // Where the rows' frame and time are not known yet for every place, every key plays; so it
        // does when the model moves, since a key's camera is then that of its place too.
        const bool moves = scene.motion && scene.motion->KeyCount() != 0;
        const bool every = moves || keys.size() > poseClock_.size();
        std::vector<CameraKey> played;
        std::set<std::string> asked;
        for (const CameraKey& key : keys) {
            const std::string bytes = bytesOf(key);
            if (every || (poseCameras_.count(bytes) == 0 && asked.insert(bytes).second)) {
                played.push_back(key);
            }
        }
        if (!played.empty()) {
            const std::string root =
                platform::Utf8FromPath(platform::PathFromUtf8(setup_.scratchRoot) / "poses");
            const std::string track = TrackPath(root, kPoseTrack);
            std::vector<CameraKey> held(2, played.front());
            for (const CameraKey& key : played) {
                held.insert(held.end(), kPoseCopies, key);
            }
            std::error_code ignored;
            fs::create_directories(platform::PathFromUtf8(track).parent_path(), ignored);
            if (!tools::WriteFileAtomically(track, tools::EncodeTrack(held), error)) {
                return false;
            }
            records::Scene poses = scene;
            poses.track = kPoseTrack;
            poses.frames = static_cast<uint32_t>(played.size());
            poses.frameMs = kPoseFrameMs;
            poses.realize = false;
            if (moves) {
                poses.motion = HeldMotion(*scene.motion, played.size());
            }
            preview::Page page;
            if (!PlayInto(poses, root, &page, error)) {
                return false;
            }
            if (page.rows.size() != played.size()) {
                *error = "the module played " + std::to_string(page.rows.size()) + " of " +
                         std::to_string(played.size()) + " keys";
                return false;
            }
            if (every) {
                poseClock_.clear();
                for (const records::FrameRecord& row : page.rows) {
                    poseClock_.emplace_back(row.frame, row.timeMs);
                }
            }
            if (moves) {
                // Each key's camera is its place's: the rows as they played, kept for nothing.
                poseCameras_.clear();
                for (size_t index = 0; index < page.rows.size(); ++index) {
                    rows += (index != 0 ? "," : "") + rows::JsonLine(page.rows[index], false);
                }
                *json = "\"keys\":" + KeysJson(keys) + ",\"key_rows\":[" + rows + "]," + ProblemsJson(keys);
                return true;
            }
            for (size_t index = 0; index < played.size(); ++index) {
                poseCameras_[bytesOf(played[index])] = page.rows[index].camera;
            }
        }
        for (size_t index = 0; index < keys.size(); ++index) {
            records::FrameRecord row;
            row.frame = poseClock_[index].first;
            row.timeMs = poseClock_[index].second;
            row.camera = poseCameras_[bytesOf(keys[index])];
            rows += (index != 0 ? "," : "") + rows::JsonLine(row, false);
        }
    }
    *json = "\"keys\":" + KeysJson(keys) + ",\"key_rows\":[" + rows + "]," + ProblemsJson(keys);
    return true;
}

bool LiveSession::PlaceKey(const records::Scene& scene, const Placement& place, std::vector<CameraKey>* keys,
                           std::string* error) {
    // As camtrack from-gltf finds a key, by the same function, in the model's frame while the key plays.
    const bool moves = scene.motion && !scene.motion->world.empty();
    const glm::dmat4 frame = gltf::GltfWorldOf(
        moves ? scene.motion->world[MotionKeyWhileKeyPlays(*scene.motion, place.key)] : scene.world);
    if (std::abs(glm::determinant(glm::dmat3(frame))) < 1e-12) {
        *error = "the model's world matrix cannot be inverted";
        return false;
    }
    const double eyeHeight = EyeHeightOfAction(scene.actType ? scene.actType->c_str() : nullptr);
    const glm::dvec3 eye = gltf::MirroredPoint(place.eye);
    const glm::dvec3 target = place.target ? gltf::MirroredPoint(*place.target) : eye;
    const glm::dvec3 up = place.target ? gltf::MirroredPoint(*place.up) : glm::dvec3(0, 1, 0);
    const gltf::KeyView view = gltf::KeyViewOfEye(frame, eye, target - eye, up, eyeHeight);
    const glm::dvec3& position = view.position;
    CameraKey key = (*keys)[place.key];
    if (place.target) {
        const glm::dvec3& look = view.look;
        if (glm::length(look) < 1e-9 || glm::length(glm::cross(look, view.up)) < 1e-9) {
            *error = "place: the eye, the target and the up make no camera";
            return false;
        }
        key = gltf::KeyOfView(position, look, view.up, &key);
    } else {
        key.x = static_cast<float>(position.x);
        key.y = static_cast<float>(position.y);
        key.z = static_cast<float>(position.z);
    }
    if (HoldsNonFinite(&key, kCameraKeySize / sizeof(float))) {
        *error = "place: the key there does not fit a 32-bit float";
        return false;
    }
    (*keys)[place.key] = key;
    return true;
}

Reply LiveSession::PlayKeys(const KeyBody& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scene_) {
        return ErrorReply(409, "no scene plays now: " + error_);
    }
    const std::string root = platform::Utf8FromPath(platform::PathFromUtf8(setup_.scratchRoot) / "edit");
    const std::string scratchTrack = TrackPath(root, scene_->track);
    if (setup_.scratchRoot.empty() || scratchTrack.empty()) {
        return ErrorReply(409, "the track's name leaves the track folder");
    }
    std::vector<CameraKey> keys = body.keys;
    std::string error;
    if (body.place && !PlaceKey(*scene_, *body.place, &keys, &error)) {
        return ErrorReply(422, error);
    }
    if (!ApplyKeyEdit(body.edit, &keys, &error)) {
        return ErrorReply(422, error);
    }
    std::error_code ignored;
    fs::create_directories(platform::PathFromUtf8(scratchTrack).parent_path(), ignored);
    if (!tools::WriteFileAtomically(scratchTrack, tools::EncodeTrack(keys), &error)) {
        return ErrorReply(500, error);
    }
    auto page = std::make_shared<preview::Page>();
    std::string keysJson;
    if (!PlayInto(*scene_, root, page.get(), &error) || !KeysAndCameras(*scene_, keys, &keysJson, &error)) {
        return ErrorReply(422, error);
    }
    Reply reply;
    if (!body.blockReply) {
        reply.body = "{\"data\":" + preview::PageData(*page) + "," + keysJson + "}";
        return reply;
    }
    // Only the rows that differ from those the page holds, when it names rows still kept.
    const std::shared_ptr<const preview::Page> base = body.rowsBase ? Sent(*body.rowsBase) : nullptr;
    const std::vector<rows::RowRange> runs = base && base->realize == page->realize
                                                 ? rows::ChangedRuns(base->rows, page->rows)
                                                 : rows::AllRows(page->rows.size());
    const uint64_t id = Remember(page);
    reply.contentType = kBlockType;
    reply.body = rows::EncodeRowBlock(
        "\"data\":" + preview::PageHead(*page) + "," + keysJson + ",\"rows_id\":" + std::to_string(id) +
            ",\"rows_base\":" + (base ? std::to_string(*body.rowsBase) : "null"),
        page->rows, runs, page->realize);
    return reply;
}

Reply LiveSession::SaveKeys(const KeyBody& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scene_ || trackFile_.empty()) {
        return ErrorReply(
            409, scene_ ? "the track's name leaves the track folder" : "no scene plays now: " + error_);
    }
    const std::string shown = FileName(shownTrackFile_);
    if (trackFile_ != shownTrackFile_) {
        // The scene names a track that has not played: the keys shown are another track's.
        return ErrorReply(409, "the scene now names " + FileName(trackFile_) + ", not " + shown +
                                   ", whose keys the page shows: not saved");
    }
    if (body.base && !body.overwrite && *body.base != shownIdentity_.Text()) {
        Reply reply = ErrorReply(409, shown + " changed on disk after the page loaded it: not saved");
        reply.body =
            nlohmann::json{{"error", nlohmann::json::parse(reply.body)["error"]}, {"stale", true}}.dump();
        return reply;
    }
    const SaveResult saved =
        SaveTrackFile(shownTrackFile_, tools::EncodeTrack(body.keys), shownIdentity_, body.overwrite);
    if (saved.outcome != SaveOutcome::kSaved) {
        const int status = saved.outcome == SaveOutcome::kStale    ? 409
                           : saved.outcome == SaveOutcome::kFailed ? 500
                                                                   : 403;
        return saved.outcome == SaveOutcome::kStale ? StaleReply(saved.message)
                                                    : ErrorReply(status, saved.message);
    }
    shownIdentity_ = saved.written;
    Reply reply;
    reply.body = "{\"saved\":" + Json(shown) + ",\"keys\":" + std::to_string(body.keys.size()) +
                 ",\"version\":" + Json(saved.written.Text()) + "}";
    return reply;
}

Reply LiveSession::ExportGlb(const std::vector<CameraKey>& keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scene_) {
        return ErrorReply(409, "no scene plays now: " + error_);
    }
    gltf::ToGltfRequest request = gltf::RequestOfScene(*scene_);
    request.keys = keys;
    request.name = scene_->track;
    request.binary = true;
    Reply reply;
    std::string error;
    if (!gltf::TrackToGltf(request, &reply.body, &error)) {
        return ErrorReply(422, "camtrack: " + error);
    }
    reply.contentType = "model/gltf-binary";
    reply.attachmentName = ExportFileName(*scene_);
    return reply;
}

}  // namespace live
