// Per-frame cost of a rig, each against the floor of its own arithmetic. Compare within a run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "common_h/attributes.h"
#include "common_h/model_entity.h"
#include "devhost/attribute_tree.h"
#include "devhost/dev_host.h"
#include "devhost/scene_builder.h"
#include "module/dma_interface.h"
#include "rules/camera_matrix.h"
#include "rules/clock.h"
#include "rules/host_camera.h"
#include "rules/matrix.h"
#include "rules/track_limits.h"
#include "shotrig/attached_models.h"
#include "shotrig/shotrig.h"

namespace {

namespace fs = std::filesystem;

// A host with the module linked in, a followed model, a character and some rigs.
records::Scene BenchScene() {
    records::Scene scene;
    scene.actType = kSittingAction;
    // Rows are stored one after another with the translation in elements 12 to 14, so this is a
    // quarter turn about y, then a move to (10, 20, 30).
    scene.world = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    records::Matrix16 sabel = records::kIdentityMatrix;
    sabel[12] = 0.5f;
    // The half unit along x here, the bone's one unit along y below and the world matrix above are
    // repeated by hand in BM_RealizeArithmeticFloor; change them together, or the floor stops
    // matching the rig's work.
    scene.locators = {{kFallLocatorName, 0, records::kIdentityMatrix}, {kSabelLocatorName, 0, sabel}};
    scene.bones = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}};
    return scene;
}

// The set-up shared by the benchmarks that need a live host. Each builds its own before its timed
// loop, so connecting the module and making entities is not measured.
struct Bench {
    explicit Bench(const std::string& root) : host(root), scene(BenchScene()), builder(host, scene) {
        host.Connect(&DMAInterface);
        // ExecuteFullFrame reads only the last camera, so nothing here needs the earlier ones
        // kept.
        host.render().keepAll = false;
        std::string error;
        builder.MakeModelAndCharacter(&error);
        model = builder.model();
        character = builder.character();
    }
    // Takes the bare track name, without folder or extension, and looks the new entity up by its
    // id. The cast is unchecked: it holds because the builder's rigs are Shotrig objects. The
    // pointer is for use while this Bench lives.
    Shotrig* AddRig(const std::string& track) {
        EntityId rig;
        std::string error;
        builder.AddRig(track, &rig, &error);
        return static_cast<Shotrig*>(host.EntityObject(rig));
    }
    // Declaration order matters: members are initialized from top to bottom, and the builder is
    // constructed from the host and the scene, so both must stand above it.
    devhost::DevHost host;
    records::Scene scene;
    devhost::SceneBuilder builder;
    EntityId model, character;
};

// Track files for the benchmarks, made once in a temporary folder.
struct Tracks {
    // The root mirrors the layout in which tracks are looked up, resource/animation below the
    // folder handed to the host. The folder name is fixed, so a later run writes over the same
    // files.
    Tracks() {
        root = fs::temp_directory_path() / "shotrig-bench";
        fs::create_directories(root / "resource" / "animation");
        Write("two", 2);
        Write("million", 1000000);
    }
    // Writes the keys as raw CameraKey structs with no header, so the file's size alone gives the
    // number of keys, and a change to the struct changes the file with it.
    void Write(const std::string& name, size_t count) {
        std::vector<CameraKey> keys(count);
        for (size_t index = 0; index < count; ++index) {
            const float t = static_cast<float>(index) * 0.01f;
            // A circle of radius 5 at height 1.5. The angle is wrapped because t reaches almost
            // 10000 in the million-key track: key 700 has t = 7.0, which is stored as about 0.717.
            keys[index] = {std::sin(t) * 5, 1.5f, std::cos(t) * 5, 0.1f, std::fmod(t, kTwoPi), 0.0f};
        }
        // Binary mode keeps a platform that translates line ends from inserting bytes into the
        // floats, which would shift every key after them.
        std::ofstream out(root / "resource" / "animation" / (name + ".cam"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(keys.data()),
                  static_cast<std::streamsize>(count * sizeof(CameraKey)));
    }
    fs::path root;
};

// The files are written on the first call and reused afterwards. Callers ask for the root before
// their timed loop, so the writing is never timed.
Tracks& SharedTracks() {
    static Tracks tracks;
    return tracks;
}

void ExecuteFullFrame(benchmark::State& state, const char* track) {
    Bench bench(SharedTracks().root.string());
    Shotrig* rig = bench.AddRig(track);
    for (auto _ : state) {
        // A fixed step of 16 ms, the same that BM_ExecuteArithmeticFloor adds to its clock, so
        // that the two can be compared.
        rig->Execute(16);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(bench.host.render().last);
}

void BM_ExecuteFullFrame(benchmark::State& state) { ExecuteFullFrame(state, "two"); }
BENCHMARK(BM_ExecuteFullFrame);

// Differs from BM_ExecuteFullFrame in the track alone, so a gap between the two is the price of a
// long track.
void BM_ExecuteMillionKeyTrack(benchmark::State& state) { ExecuteFullFrame(state, "million"); }
BENCHMARK(BM_ExecuteMillionKeyTrack);

// The same arithmetic alone: clock, blend, angle blends, the sines and cosines the camera
// needs and the rows of R x M that reach it.
void BM_ExecuteArithmeticFloor(benchmark::State& state) {
    const CameraKey keys[2] = {{1, 2, 3, 0.1f, 0.2f, 0.3f}, {2, 3, 4, 0.2f, 0.4f, 0.1f}};
    const Matrix4 model = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 21.2f, 30, 1}};
    float clock = 0;
    for (auto _ : state) {
        // The clock is in seconds and wraps after one key interval, the whole length of a two-key
        // track. That is why keys[0] and keys[1] are the right pair on every pass, without a
        // lookup.
        clock = static_cast<float>(std::fmod(static_cast<double>(clock) + 16 * 0.001, 1.0 / kKeysPerSecond));
        const float s = clock * kKeysPerSecond;
        // The weight of the second key: at f = 0.25 the blended x is 0.25 * 2 + 0.75 * 1 = 1.25.
        const float f = s - std::floor(s);
        const CameraKey& a = keys[0];
        const CameraKey& b = keys[1];
        // The rig's own mapping from a blended pose to the host's camera.
        const Vec3 position =
            HostCameraPosition({f * b.x + (1 - f) * a.x, f * b.y + (1 - f) * a.y, f * b.z + (1 - f) * a.z});
        const Vec3 angles =
            HostCameraAngles({LerpAngle(a.ax, b.ax, f), LerpAngle(a.ay, b.ay, f), LerpAngle(a.az, b.az, f)});
        // Keeps the blend of the third angle in the measured work even if the look rows make no
        // use of it; the compiler could otherwise drop it.
        benchmark::DoNotOptimize(angles.z);
        // Rows 2 and 3 of R x M, the only ones that reach the camera.
        const Matrix4 camera = CameraMatrixLookRows(angles, position);
        float look[4], eye[4];
        MultiplyRow(camera, model, 2, look);
        MultiplyRow(camera, model, 3, eye);
        // The look row is a direction, so the target is one step from the eye: an eye at (10, 20,
        // 30) looking along (1, 0, 0) gives (11, 20, 30).
        const float target[3] = {eye[0] + look[0], eye[1] + look[1], eye[2] + look[2]};
        benchmark::DoNotOptimize(eye);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_ExecuteArithmeticFloor);

// What the development host costs a frame: the three host calls of Execute alone.
void BM_ExecuteHostCallsAlone(benchmark::State& state) {
    Bench bench(SharedTracks().root.string());
    Shotrig* rig = bench.AddRig("two");
    EngineCore* core = bench.host.core();
    RenderService* render = &bench.host.render();
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->GetEntityObject(&rig->modelId));
        benchmark::DoNotOptimize(core->GetEntityAttribute(&rig->characterId, kActionTypePath));
        // Constant arguments, because only the call is of interest; working out the camera is
        // timed by BM_ExecuteArithmeticFloor.
        render->SetCamera({1, 2, 3}, {4, 5, 6}, {0, 1, 0});
    }
}
BENCHMARK(BM_ExecuteHostCallsAlone);

// Per rig, with state.range(0) rigs in one frame of the host's loop.
void BM_FramePerRig(benchmark::State& state) {
    Bench bench(SharedTracks().root.string());
    const int64_t rigs = state.range(0);
    for (int64_t index = 0; index < rigs; ++index) {
        bench.AddRig("two");
    }
    for (auto _ : state) {
        // A frame also carries the loop's own fixed cost. With one rig that cost falls on it
        // entirely; with 10000 it is spread until little but the rig's share remains.
        bench.host.RunFrame(16);
    }
    state.SetItemsProcessed(state.iterations() * rigs);
    // The rate counts rigs over all iterations and the inversion turns it into seconds per rig,
    // which the console prints with a unit prefix: 10000 rigs in a 1 ms frame give 1e-7 s, shown
    // as about 100n.
    state.counters["ns_per_rig"] =
        benchmark::Counter(static_cast<double>(rigs),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramePerRig)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Realize(benchmark::State& state) {
    Bench bench(SharedTracks().root.string());
    Shotrig* rig = bench.AddRig("two");
    // One call ahead of the loop keeps any work that only a first call does out of the timing.
    rig->Realize(16);
    for (auto _ : state) {
        rig->Realize(16);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Realize);

// The host calls of Realize alone, for two locators.
void BM_RealizeHostCallsAlone(benchmark::State& state) {
    Bench bench(SharedTracks().root.string());
    Shotrig* rig = bench.AddRig("two");
    rig->Realize(16);
    EngineCore* core = bench.host.core();
    LocatorRecord record;
    for (auto _ : state) {
        auto* model = static_cast<ModelEntity*>(core->GetEntityObject(&rig->modelId));
        ModelGeometry* geometry = model->GetModelNode(0)->geometry;
        for (int entry = 0; entry < 2; ++entry) {
            // The name is looked up again for each locator on every pass, as these lookups are
            // part of the cost being measured.
            const int32_t index = geometry->FindLocator(
                0, geometry->LookupName(entry == 0 ? kFallLocatorName : kSabelLocatorName));
            benchmark::DoNotOptimize(model->GetModelAnimation()->GetBoneMatrices(0));
            geometry->ReadLocator(index, &record);
            benchmark::DoNotOptimize(core->GetEntityObject(&attachedModelIds[entry]));
        }
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_RealizeHostCallsAlone);

// Zeroing 24 MB, which the loader does so that keys a short read leaves out read as zeros.
void BM_ZeroFill24MB(benchmark::State& state) {
    // The vector has already written every byte once, so the loop times the fill itself and not
    // the system's first handing out of the pages.
    std::vector<char> buffer(24 << 20);
    for (auto _ : state) {
        std::memset(buffer.data(), 0, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ZeroFill24MB)->Unit(benchmark::kMillisecond);

// The loader's look at every float of a 24 MB track for NaN and infinities, before it keeps a key.
void BM_NonFiniteScan24MB(benchmark::State& state) {
    // 6,291,456 floats, all finite, so the scan has no hit to stop at and must read to the end.
    const std::vector<float> keys((24 << 20) / sizeof(float), 1.5f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HoldsNonFinite(keys.data(), keys.size()));
    }
}
BENCHMARK(BM_NonFiniteScan24MB)->Unit(benchmark::kMillisecond);

// The arithmetic of two locators alone: L x B, the mirror, x M.
void BM_RealizeArithmeticFloor(benchmark::State& state) {
    Matrix4 local = Matrix4::Identity();
    local.at(3, 0) = 0.5f;
    Matrix4 bone = Matrix4::Identity();
    bone.at(3, 1) = 1;
    const Matrix4 world = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1}};
    float out[2][16];
    for (auto _ : state) {
        for (int entry = 0; entry < 2; ++entry) {
            // Makes the compiler treat the matrix as changed, so it can't work the product out
            // once and reuse it for every pass.
            benchmark::DoNotOptimize(local);
            Matrix4 placed = Multiply(local, bone);
            // Negating the first column mirrors x. The translation (0.5, 1, 0) becomes (-0.5, 1,
            // 0), and the world matrix then takes it to (10, 21, 30.5).
            for (int row = 0; row < 4; ++row) {
                placed.at(row, 0) = -placed.at(row, 0);
            }
            Multiply(placed, world).Store(out[entry]);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RealizeArithmeticFloor);

// Kept apart from Tracks so that this file is written only when a benchmark that reads it runs.
struct BigTrack {
    BigTrack() {
        root = fs::temp_directory_path() / "shotrig-bench-big";
        fs::create_directories(root / "resource" / "animation");
        std::ofstream out(root / "resource" / "animation" / "big.cam", std::ios::binary);
        // Four bytes of value 1 form a tiny finite float, so a check for NaN and infinities finds
        // nothing and goes through the whole file.
        std::vector<char> block(1 << 20, 1);
        for (int megabyte = 0; megabyte < 24; ++megabyte) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    fs::path root;
};

BigTrack& SharedBigTrack() {
    static BigTrack track;
    return track;
}

void BM_LoadTrack24MB(benchmark::State& state) {
    Bench bench(SharedBigTrack().root.string());
    Shotrig* rig = bench.AddRig("big");
    for (auto _ : state) {
        rig->LoadTrack("big");
        benchmark::DoNotOptimize(rig->keys);
    }
    // Must equal what BigTrack writes, 24 blocks of 1 MiB, or the reported throughput is wrong.
    state.SetBytesProcessed(state.iterations() * 24 * (1 << 20));
}
BENCHMARK(BM_LoadTrack24MB)->Unit(benchmark::kMillisecond);

// Open, size, read and close of the same file through the same file service, into memory from
// the same ledger, as a loader that does nothing else would.
void BM_PlainRead24MB(benchmark::State& state) {
    Bench bench(SharedBigTrack().root.string());
    FileService* files = bench.host.core()->fileService;
    EngineCore* core = bench.host.core();
    for (auto _ : state) {
        FileHandle file = files->Open((std::string(kTrackFolder) + "big" + kTrackExtension).c_str(),
                                      kGenericRead, kFileShareRead, kOpenExisting);
        // Seeking to the end yields the size. The seek back that follows is needed, since a read
        // from the end would return no bytes.
        const uint32_t size = files->Seek(file, 0, nullptr, kFileEnd);
        files->Seek(file, 0, nullptr, kFileBegin);
        void* buffer = core->Allocate(size, __FILE__, __LINE__);
        uint32_t bytesRead = 0;
        files->Read(file, buffer, size, &bytesRead);
        files->Close(file);
        benchmark::DoNotOptimize(buffer);
        // Given back on each pass, so the 24 MB blocks don't pile up in the ledger over the run.
        core->Free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * 24 * (1 << 20));
}
BENCHMARK(BM_PlainRead24MB)->Unit(benchmark::kMillisecond);

void BM_LerpAngle(benchmark::State& state) {
    // The two angles are 5.6 apart directly but only about 0.68 across zero, a pair for which
    // wrapping matters.
    float a = 0.3f, b = 5.9f, t = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(LerpAngle(a, b, t));
    }
}
BENCHMARK(BM_LerpAngle);

// A tree with 50 children a level, the wanted ones last.
struct WideTree {
    WideTree() : tree(&codec) {
        // Each of these subtrees has 50 children of its own, which a search that descends only
        // into matching names can pass over.
        for (int index = 0; index < 49; ++index) {
            Attributes* child = tree.AddChild(tree.root(), "child" + std::to_string(index));
            for (int inner = 0; inner < 50; ++inner) {
                tree.AddChild(child, "inner" + std::to_string(inner));
            }
        }
        // The 50th child of the root, with "type" as its own 50th: a search in order passes 49
        // names on each of the two levels.
        Attributes* act = tree.AddChild(tree.root(), "act");
        for (int inner = 0; inner < 49; ++inner) {
            tree.AddChild(act, "inner" + std::to_string(inner));
        }
        tree.SetValue(tree.AddChild(act, "type"), "sit");
        for (int index = 0; index < 49; ++index) {
            tree.SetValue(tree.AddChild(tree.root(), "value" + std::to_string(index)), "0");
        }
        tree.SetValue(tree.AddChild(tree.root(), "Server"), "1");
    }
    // Declared before the tree, which is given its address on construction, and so destroyed after
    // it.
    devhost::InterningCodec codec;
    devhost::AttributeTree tree;
};

void BM_FindAClassActType(benchmark::State& state) {
    WideTree wide;
    Attributes* root = wide.tree.root();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindAClass(root, root, kActionTypePath));
    }
}
BENCHMARK(BM_FindAClassActType);

void BM_GetAttributeFiftyChildren(benchmark::State& state) {
    WideTree wide;
    // A separate parent, because the root already has 100 children; this one gets exactly 50, with
    // the wanted one last.
    Attributes* root = wide.tree.AddChild(wide.tree.root(), "flat");
    for (int index = 0; index < 49; ++index) {
        wide.tree.SetValue(wide.tree.AddChild(root, "value" + std::to_string(index)), "0");
    }
    wide.tree.SetValue(wide.tree.AddChild(root, "Server"), "1");
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetAttribute(root, "server"));
    }
}
BENCHMARK(BM_GetAttributeFiftyChildren);

}  // namespace

BENCHMARK_MAIN();
