// What a played frame's row costs to write, CSV and JSON Lines with the attached models: the
// text shotrig-play and the page write for every frame.
#include <benchmark/benchmark.h>

#include "records/frame_record.h"
#include "tools/rows.h"

namespace {

records::FrameRecord Frame() {
    records::FrameRecord frame;
    frame.frame = 123456;
    frame.timeMs = 4074048;
    frame.camera = {Vector3{1.89635777f, 2.20000005f, 3.99782896f},
                    Vector3{1.91709089f, 2.20000005f, 2.99804401f}, Vector3{0, 1, 0}};
    frame.attached[0] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.70000005f, 0.899999976f, -1, 1};
    frame.attached[1] = {0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1.5f, 1.39999998f, -1, 1};
    return frame;
}

void BM_CsvRow(benchmark::State& state) {
    const records::FrameRecord frame = Frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rows::CsvRow(frame));
    }
}
BENCHMARK(BM_CsvRow);

void BM_JsonLineWithAttached(benchmark::State& state) {
    const records::FrameRecord frame = Frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rows::JsonLine(frame, true));
    }
}
BENCHMARK(BM_JsonLineWithAttached);

}  // namespace
