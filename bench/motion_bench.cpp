// What the followed model's motion costs a frame of the development host's loop: 1,000,000
// frames of the sample scene (a rig that realizes, two bones, both locators) still, and the same
// scene whose model moves with a key in every frame, world and bones or the world alone, as a
// scene made from a glTF at the frame rate is. Only the frames are timed: the set-up copies the
// scene and the take-down checks the ledger. Compare within a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "devhost/play.h"
#include "devhost/samples.h"
#include "module/dma_interface.h"
#include "records/frame_record.h"
#include "tools/formats/scene_file.h"

namespace {

constexpr uint32_t kFrames = 1000000;

records::Scene SampleScene() {
    records::Scene scene;
    std::string error;
    if (!tools::ReadSceneFile(std::string(SHOTRIG_SOURCE_DIR) + "/scenes/sample.json", &scene, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    scene.frames = kFrames;
    return scene;
}

enum class Motion { kStill, kWorld, kWorldAndBones };

// The sample's model walking along x and turning its second bone, a key a frame.
const records::Scene& SceneWith(Motion motion) {
    static const records::Scene still = SampleScene();
    static records::Scene moving[2];
    if (motion == Motion::kStill) {
        return still;
    }
    records::Scene& scene = moving[motion == Motion::kWorld ? 0 : 1];
    if (!scene.motion) {
        scene = still;
        scene.motion = records::SceneMotion{1000.0 / scene.frameMs, {}, {}};
        scene.motion->world.reserve(kFrames + 1);
        for (uint32_t key = 0; key <= kFrames; ++key) {
            records::Matrix16 world = still.world;
            world[12] += static_cast<float>(key) * 0.01f;
            scene.motion->world.push_back(world);
            if (motion == Motion::kWorldAndBones) {
                std::vector<records::Matrix16> bones = still.bones;
                bones[1][13] += static_cast<float>(key % 100) * 0.001f;
                scene.motion->bones.push_back(std::move(bones));
            }
        }
        if (motion == Motion::kWorldAndBones) {
            scene.bones.clear();
        }
    }
    return scene;
}

void PlayFrames(benchmark::State& state, Motion motion) {
    const records::Scene& scene = SceneWith(motion);
    devhost::PlayOptions options;
    options.entry = &DMAInterface;
    options.resourceRoot = devhost::SampleResourceRoot();
    for (auto _ : state) {
        state.PauseTiming();
        devhost::ScenePlayer player(options);
        if (!player.Start(scene)) {
            state.SkipWithError(("the scene did not start: " + player.result().message).c_str());
            return;
        }
        records::FrameRecord record;
        state.ResumeTiming();
        for (uint32_t frame = 0; frame < scene.frames; ++frame) {
            player.PlayFrame(&record);
            benchmark::DoNotOptimize(&record);
        }
        state.PauseTiming();
        if (player.Finish().status != devhost::PlayStatus::kPlayed || !record.camera) {
            state.SkipWithError("the scene did not play");
            return;
        }
        state.ResumeTiming();
    }
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(scene.frames);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds a frame.
    state.counters["frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(PlayFrames, still, Motion::kStill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(PlayFrames, world_moves, Motion::kWorld)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(PlayFrames, world_and_bones_move, Motion::kWorldAndBones)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
