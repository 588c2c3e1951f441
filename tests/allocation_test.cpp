// Frames allocate nothing: neither through the host's Allocate nor through the global
// operator new. This executable counts every operator new of the process, the loaded
// module's included; each player loads the module afresh.
// GCC sees free() after a new it cannot tell is ours; here it is.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "devhost/dev_host.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "tests/temp_folder.h"

namespace {
std::atomic<uint64_t> newCalls{0};
}

void* operator new(std::size_t size) {
    ++newCalls;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++newCalls;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

TEST(Frames, TenThousandFramesAllocateNothing) {
    TempFolder folder;
    folder.WriteTrack("loop", {{0, 1, 5, 0, 0, 0}, {1, 1, 5, 0.1f, 0.5f, 0}, {2, 1, 4, 0.2f, 6.0f, 0}});
    records::Scene scene;
    scene.track = "loop";
    scene.actType = "sit";
    scene.realize = true;
    scene.locators = {{"fall", 0, records::kIdentityMatrix}, {"sabel", 0, records::kIdentityMatrix}};
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    devhost::ScenePlayer player(options);
    ASSERT_TRUE(player.Start(scene)) << player.result().message;
    devhost::DevHost& host = player.host();
    host.render().keepAll = false;
    Entity* rig = host.EntityObject(player.rig());
    // The first Realize makes the attached models; frames after it are the steady state.
    rig->Realize(16);
    // Warm the host's own lookups once.
    rig->Execute(16);

    const uint64_t allocationsBefore = host.ledger().AllocateCalls();
    const uint64_t newBefore = newCalls.load();
    const uint64_t camerasBefore = host.render().count;
    for (int frame = 0; frame < 10000; ++frame) {
        rig->Execute(16);
        rig->Realize(16);
    }
    const uint64_t newAfter = newCalls.load();
    EXPECT_EQ(host.ledger().AllocateCalls(), allocationsBefore);
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(host.render().count - camerasBefore, 10000u);
    // The count is live: building a message allocates, and the counter sees it.
    {
        devhost::HostMessage probe;
        probe.Text(std::string(100, 'x'));
    }
    EXPECT_GT(newCalls.load(), newAfter);
}

// Playing a scene of any length takes constant memory: a frame played and recorded for the
// output allocates nothing once the attached models exist.
TEST(Frames, PlayedAndRecordedFramesAllocateNothing) {
    TempFolder folder;
    folder.WriteTrack("loop", {{0, 1, 5, 0, 0, 0}, {1, 1, 5, 0.1f, 0.5f, 0}});
    records::Scene scene;
    scene.track = "loop";
    scene.realize = true;
    scene.locators = {{"fall", 0, records::kIdentityMatrix}, {"sabel", 0, records::kIdentityMatrix}};
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    devhost::ScenePlayer player(options);
    ASSERT_TRUE(player.Start(scene)) << player.result().message;
    // The first frame makes the attached models, the second walks the layers they joined.
    records::FrameRecord record;
    player.PlayFrame(&record);
    player.PlayFrame(&record);
    ASSERT_TRUE(record.camera && record.attached[0] && record.attached[1]);

    const uint64_t newBefore = newCalls.load();
    const uint64_t allocationsBefore = player.host().ledger().AllocateCalls();
    for (int frame = 0; frame < 10000; ++frame) {
        player.PlayFrame(&record);
    }
    EXPECT_EQ(newCalls.load(), newBefore);
    EXPECT_EQ(player.host().ledger().AllocateCalls(), allocationsBefore);
    EXPECT_EQ(record.frame, 10002u);
    EXPECT_EQ(player.Finish().status, devhost::PlayStatus::kPlayed);
}

// A model that moves in every frame of a 100,000-frame scene, world and bones: its keys are
// copied into the model, nothing is made for a frame.
TEST(Frames, MotionOfAHundredThousandFramesAllocatesNothing) {
    constexpr uint32_t kFrames = 100000;
    TempFolder folder;
    folder.WriteTrack("loop", {{0, 1, 5, 0, 0, 0}, {1, 1, 5, 0.1f, 0.5f, 0}});
    records::Scene scene;
    scene.track = "loop";
    scene.realize = true;
    scene.frames = kFrames;
    scene.frameMs = 10;
    scene.locators = {{"fall", 0, records::kIdentityMatrix}, {"sabel", 1, records::kIdentityMatrix}};
    records::SceneMotion motion;
    motion.rate = 100;
    for (uint32_t key = 0; key <= kFrames; ++key) {
        records::Matrix16 world = records::kIdentityMatrix;
        world[12] = static_cast<float>(key);
        records::Matrix16 bone = records::kIdentityMatrix;
        bone[13] = static_cast<float>(key);
        motion.world.push_back(world);
        motion.bones.push_back({bone, records::kIdentityMatrix});
    }
    scene.motion = std::move(motion);
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    devhost::ScenePlayer player(options);
    ASSERT_TRUE(player.Start(scene)) << player.result().message;
    records::FrameRecord record;
    player.PlayFrame(&record);
    player.PlayFrame(&record);

    const uint64_t newBefore = newCalls.load();
    const uint64_t allocationsBefore = player.host().ledger().AllocateCalls();
    for (uint32_t frame = 2; frame < kFrames; ++frame) {
        player.PlayFrame(&record);
    }
    EXPECT_EQ(newCalls.load(), newBefore);
    EXPECT_EQ(player.host().ledger().AllocateCalls(), allocationsBefore);
    // The last frame showed the last frame's key: the model on "fall" rides bone 0 up and the
    // world along x, by the key's number each.
    ASSERT_TRUE(record.attached[0]);
    EXPECT_EQ((*record.attached[0])[12], static_cast<float>(kFrames));
    EXPECT_EQ((*record.attached[0])[13], static_cast<float>(kFrames));
    EXPECT_EQ(player.Finish().status, devhost::PlayStatus::kPlayed);
}

}  // namespace
