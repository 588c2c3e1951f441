// A scene played through the development host: what shotrig-play does, as a library, so that
// tests, benchmarks and fuzzers run exactly the same path. Frames are handed on as they are
// played, so a run of any length takes constant memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devhost/model_motion.h"
#include "devhost/module_loader.h"
#include "host/entity.h"
#include "host/exs.h"
#include "records/frame_record.h"
#include "records/scene.h"

namespace devhost {

class DevHost;
class SceneBuilder;

struct PlayOptions {
    std::string modulePath;
    // A module already in this process, used instead of `modulePath` when set.
    DMAInterfaceFunction entry = nullptr;
    std::string resourceRoot;
    std::vector<std::string> missingServices;
    // Fault switches: the allocation with this number fails (0: none); each file read delivers
    // at most this many bytes (0: no limit).
    uint64_t failAllocation = 0;
    uint32_t readLimit = 0;
    // Each trace line as it is written, when set.
    std::function<void(const std::string&)> traceEcho;
};

// How a play ended; shotrig-play turns it into its exit status in one place.
enum class PlayStatus {
    kPlayed = 0,
    // The module failed: a fatal raise, no module, a live block at the end.
    kModuleFailed = 1,
    // The scene cannot be played as given.
    kSceneRefused = 2,
};

struct PlayResult {
    PlayStatus status = PlayStatus::kPlayed;
    std::string message;
    uint64_t framesPlayed = 0;
    bool anyCamera = false;
    // The frames, when no sink took them.
    std::vector<records::FrameRecord> frames;
    std::vector<std::string> trace;
    std::vector<std::string> liveBlocks;
};

// The scene's set-up, its frames one at a time, and its take-down with the ledger's verdict.
class ScenePlayer {
public:
    explicit ScenePlayer(PlayOptions options);
    ScenePlayer(const ScenePlayer&) = delete;
    ScenePlayer& operator=(const ScenePlayer&) = delete;
    ~ScenePlayer();

    // Connects the module and builds the scene with one rig; false with the status and message
    // in result() when it cannot be played.
    bool Start(const records::Scene& scene);
    // Runs one frame, the model first put where its motion has it at the frame's time, and records
    // what the module did in it.
    void PlayFrame(records::FrameRecord* record);
    // Takes every entity down and reports blocks the module left live.
    PlayResult Finish();

    DevHost& host() { return *host_; }
    const EntityId& rig() const { return rig_; }
    const PlayResult& result() const { return result_; }

private:
    PlayOptions options_;
    std::unique_ptr<DevHost> host_;
    std::unique_ptr<SceneBuilder> builder_;
    records::Scene scene_;
    // Set when the scene's model moves: it refers to scene_.
    std::optional<ModelMotion> motion_;
    EntityId rig_;
    bool started_ = false;
    PlayResult result_;
};

// Called with each frame as it is played; false stops the play (the caller could not take it).
using FrameSink = std::function<bool(const records::FrameRecord&)>;

// Loads the module, builds the scene, plays it and takes everything down again.
PlayResult PlayScene(const records::Scene& scene, const PlayOptions& options, const FrameSink& sink);
// The same, keeping every frame in the result: for short scenes.
PlayResult PlayScene(const records::Scene& scene, const PlayOptions& options);

// Why the scene's track loads no key, from what the host finds under `resourceRoot` (no track
// named, no such file, no whole key, too large, NaN or an infinity); empty when the file is one
// the rig loads.
std::string TrackLoadProblem(const records::Scene& scene, const std::string& resourceRoot);
// Why a scene that played placed no camera, from what the host finds under `resourceRoot`.
std::string ExplainNoCamera(const records::Scene& scene, const std::string& resourceRoot);

}  // namespace devhost
