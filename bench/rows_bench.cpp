// The rows of played frames: rows a second in CSV and JSON Lines, and the whole play of a scene
// with its rows into a sink that keeps nothing, against the same play writing no rows. What
// shotrig-play costs a frame beyond the module's own work. Compare within a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devhost/play.h"
#include "devhost/samples.h"
#include "module/dma_interface.h"
#include "records/frame_record.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/text/float_text.h"

namespace {

// shotrig-play hands its rows on in blocks of this size.
constexpr size_t kBlockBytes = 64 * 1024;

records::Scene SceneNamed(const std::string& name) {
    records::Scene scene;
    std::string error;
    if (!tools::ReadSceneFile(std::string(SHOTRIG_SOURCE_DIR) + "/scenes/" + name + ".json", &scene,
                              &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    return scene;
}

devhost::PlayOptions Options() {
    devhost::PlayOptions options;
    options.entry = &DMAInterface;
    options.resourceRoot = devhost::SampleResourceRoot();
    return options;
}

// One pass of the sample scene as the host plays it: the cameras and both attached models.
const std::vector<records::FrameRecord>& SampleFrames() {
    static const std::vector<records::FrameRecord> frames =
        devhost::PlayScene(SceneNamed("sample"), Options()).frames;
    return frames;
}

// Rows into a block that is emptied, as shotrig-play's is written, whenever it is full.
class NullBlock {
public:
    NullBlock() { block_.reserve(kBlockBytes + 1024); }
    std::string* block() { return &block_; }
    void Added() {
        if (block_.size() >= kBlockBytes) {
            bytes_ += block_.size();
            benchmark::DoNotOptimize(block_.data());
            block_.clear();
        }
    }
    size_t bytes() const { return bytes_ + block_.size(); }

private:
    std::string block_;
    size_t bytes_ = 0;
};

template <typename Write>
void Rows(benchmark::State& state, Write write) {
    const std::vector<records::FrameRecord>& frames = SampleFrames();
    if (frames.empty()) {
        state.SkipWithError("the sample scene played no frames");
        return;
    }
    NullBlock out;
    size_t next = 0;
    for (auto _ : state) {
        write(frames[next], out.block());
        out.block()->push_back('\n');
        out.Added();
        next = next + 1 == frames.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(out.bytes()));
}

void BM_CsvRow(benchmark::State& state) { Rows(state, rows::AppendCsvRow); }
BENCHMARK(BM_CsvRow);

void BM_JsonLine(benchmark::State& state) {
    Rows(state, [](const records::FrameRecord& frame, std::string* out) {
        rows::AppendJsonLine(frame, false, out);
    });
}
BENCHMARK(BM_JsonLine);

void BM_JsonLineAttached(benchmark::State& state) {
    Rows(state,
         [](const records::FrameRecord& frame, std::string* out) { rows::AppendJsonLine(frame, true, out); });
}
BENCHMARK(BM_JsonLineAttached);

// Every float of the sample's rows, cameras and matrices, as they come.
std::vector<float> SampleFloats() {
    std::vector<float> values;
    for (const records::FrameRecord& frame : SampleFrames()) {
        if (frame.camera) {
            for (const Vector3& point : *frame.camera) {
                values.insert(values.end(), {point.x, point.y, point.z});
            }
        }
        for (const auto& matrix : frame.attached) {
            if (matrix) {
                values.insert(values.end(), matrix->begin(), matrix->end());
            }
        }
    }
    return values;
}

// The text of one float, and printf's "%.9g" of the same, the floor it replaces.
void BM_FloatText(benchmark::State& state) {
    const std::vector<float> values = SampleFloats();
    char text[tools::kFloatTextCapacity];
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tools::WriteFloatText(text, values[next]));
        next = next + 1 == values.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FloatText);

void BM_FloatTextPrintf(benchmark::State& state) {
    const std::vector<float> values = SampleFloats();
    char text[40];
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(values[next])));
        next = next + 1 == values.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FloatTextPrintf);

enum class RowFormat { kNone, kCsv, kJsonLines };

// The whole play, set-up and take-down included, of `frames` frames of a scene, with the rows
// shotrig-play writes going into a block that keeps nothing. Reported a frame.
void PlayWithRows(benchmark::State& state, const char* sceneName, RowFormat format) {
    records::Scene scene = SceneNamed(sceneName);
    scene.frames = static_cast<uint32_t>(state.range(0));
    const devhost::PlayOptions options = Options();
    NullBlock out;
    for (auto _ : state) {
        const devhost::PlayResult result =
            devhost::PlayScene(scene, options, [&](const records::FrameRecord& frame) {
                if (format == RowFormat::kNone) {
                    benchmark::DoNotOptimize(&frame);
                    return true;
                }
                if (format == RowFormat::kCsv) {
                    rows::AppendCsvRow(frame, out.block());
                } else {
                    rows::AppendJsonLine(frame, scene.realize, out.block());
                }
                out.block()->push_back('\n');
                out.Added();
                return true;
            });
        if (result.status != devhost::PlayStatus::kPlayed || result.framesPlayed != scene.frames) {
            state.SkipWithError(("the scene did not play: " + result.message).c_str());
            return;
        }
    }
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(scene.frames);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds a frame.
    state.counters["frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(PlayWithRows, sample_no_rows, "sample", RowFormat::kNone)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayWithRows, sample_csv, "sample", RowFormat::kCsv)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayWithRows, sample_jsonl, "sample", RowFormat::kJsonLines)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayWithRows, still_no_rows, "still", RowFormat::kNone)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayWithRows, still_csv, "still", RowFormat::kCsv)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayWithRows, still_jsonl, "still", RowFormat::kJsonLines)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
