/*
 * Checks the development host, first in parts and then whole: the allocation ledger, the file
 * service confined to one folder, the attribute tree, messages, entities with their layers, and
 * two hosts side by side. The parts are driven directly. The tests of whole hosts create entities,
 * run frames or destroy them, and then read the counters and the ledger, where no live blocks and
 * no bad frees mean that memory went back to where it came from. The last test loads the built
 * module into both hosts, and there connecting, building, running and destroying must follow in
 * that order for one host before the next begins.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common_h/attributes.h"
#include "devhost/attribute_tree.h"
#include "devhost/dev_host.h"
#include "devhost/disk_files.h"
#include "devhost/host_message.h"
#include "devhost/ledger.h"
#include "devhost/module_loader.h"
#include "devhost/samples.h"
#include "devhost/scene_builder.h"
#include "records/scene.h"
#include "tests/temp_folder.h"

namespace {

using devhost::AllocationLedger;
using devhost::DiskFileService;

TEST(Ledger, TagsBlocksAndReportsTheLiveOnes) {
    AllocationLedger ledger;
    void* first = ledger.Allocate(16, "a.cpp", 3);
    // A request for zero bytes still gives a block of its own, which counts as live until it is
    // freed.
    void* empty = ledger.Allocate(0, "b.cpp", 9);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(empty, nullptr);
    ledger.Free(first);
    ASSERT_EQ(ledger.LiveCount(), 1u);
    EXPECT_EQ(ledger.LiveBlocks()[0].sourceFile, "b.cpp");
    EXPECT_EQ(ledger.LiveBlocks()[0].sourceLine, 9);
    EXPECT_NE(ledger.Report().find("b.cpp:9"), std::string::npos);
    // A second free of the same block is counted as bad and leaves the live blocks alone. Nothing
    // is allocated between the two frees, so the address cannot have been handed out again.
    ledger.Free(first);
    EXPECT_EQ(ledger.BadFrees(), 1u);
    ledger.Free(empty);
    EXPECT_EQ(ledger.LiveCount(), 0u);
}

TEST(Ledger, SwitchesMakeAllocationsFail) {
    AllocationLedger ledger;
    // Allocations are numbered from 1: the first succeeds and the second fails.
    ledger.FailAllocationNumber(2);
    void* first = ledger.Allocate(8, "x", 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ledger.Allocate(8, "x", 2), nullptr);
    ledger.SetFailAll(true);
    EXPECT_EQ(ledger.Allocate(8, "x", 3), nullptr);
    ledger.Free(first);
    // Failed calls count as well: one success and two failures make 3.
    EXPECT_EQ(ledger.AllocateCalls(), 3u);
}

// The folder is declared before the file service because members are constructed in that order,
// and the service needs the folder's path.
class FileServiceTest : public ::testing::Test {
protected:
    FileServiceTest() : files(folder.root()) {
        // 50 bytes are two keys of 24 and 2 more, so a read of 48 stops short of the end.
        folder.WriteFile("resource/animation/orbit.cam", std::string(50, 'k'));
        folder.WriteFile("outside.cam", "secret");
    }
    TempFolder folder;
    DiskFileService files;
};

TEST_F(FileServiceTest, OpensWithEitherSeparatorAndSizesTheFile) {
    for (const char* path : {"resource\\animation\\orbit.cam", "resource/animation/orbit.cam",
                             "resource\\animation/./orbit.cam"}) {
        FileHandle handle = files.Open(path, kGenericRead, kFileShareRead, kOpenExisting);
        ASSERT_NE(handle, InvalidFileHandle()) << path;
        // Seeking to the end returns the file's size but also moves the position there. Without
        // the seek back to the start, the read would find nothing.
        EXPECT_EQ(files.Seek(handle, 0, nullptr, kFileEnd), 50u);
        EXPECT_EQ(files.Seek(handle, 0, nullptr, kFileBegin), 0u);
        char buffer[64] = {};
        uint32_t delivered = 0;
        EXPECT_TRUE(files.Read(handle, buffer, 48, &delivered));
        EXPECT_EQ(delivered, 48u);
        EXPECT_EQ(buffer[47], 'k');
        EXPECT_TRUE(files.Close(handle));
    }
    EXPECT_EQ(files.OpenCount(), 0u);
}

TEST_F(FileServiceTest, NothingOutsideTheFolderIsOpened) {
    // This file lies inside the served folder, yet its path is refused because it is absolute.
    const std::string absolute = (folder.path() / "outside.cam").string();
    for (const std::string& path : {std::string("..\\outside.cam"), std::string("resource/../../outside.cam"),
                                    std::string("/etc/passwd"), std::string("\\outside.cam"),
                                    std::string("C:\\outside.cam"), absolute}) {
        FileHandle handle = files.Open(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting);
        EXPECT_EQ(handle, InvalidFileHandle()) << path;
    }
    // The list of refused paths shows that these were turned away by the path rule, and did not
    // merely fail as files that do not exist.
    EXPECT_EQ(files.refusedPaths().size(), 6u);
}

TEST_F(FileServiceTest, InvalidHandleIsHarmless) {
    FileHandle handle =
        files.Open("resource\\animation\\missing.cam", kGenericRead, kFileShareRead, kOpenExisting);
    EXPECT_EQ(handle, InvalidFileHandle());
    // 0xFFFFFFFF is what the Win32 SetFilePointer returns on failure.
    EXPECT_EQ(files.Seek(handle, 0, nullptr, kFileEnd), 0xFFFFFFFFu);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    // A failed read must leave the buffer as it was and accept a null pointer for the count.
    EXPECT_FALSE(files.Read(handle, buffer, 4, nullptr));
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_FALSE(files.Close(handle));
    // A folder exists at this path, but it does not open as a file.
    EXPECT_EQ(files.Open("resource\\animation", kGenericRead, kFileShareRead, kOpenExisting),
              InvalidFileHandle());
}

TEST_F(FileServiceTest, ReadLimitActsAsAShortFile) {
    files.SetReadLimit(10);
    FileHandle handle =
        files.Open("resource/animation/orbit.cam", kGenericRead, kFileShareRead, kOpenExisting);
    char buffer[48];
    uint32_t delivered = 0;
    files.Read(handle, buffer, 48, &delivered);
    // The file holds 50 bytes and 48 were asked for, but the limit of 10 decides.
    EXPECT_EQ(delivered, 10u);
    files.Close(handle);
}

TEST(AttributeTree, BuildsHostNodesFoundByDottedPaths) {
    // The tree is given a pointer to the codec. Declared first, the codec is destroyed last and
    // outlives the tree.
    devhost::InterningCodec codec;
    devhost::AttributeTree tree(&codec);
    Attributes* type = tree.Set("act.type", "sit");
    tree.Set("Server", "1");
    EXPECT_EQ(tree.Find("act.type"), type);
    EXPECT_STREQ(tree.Find("act.type")->Value, "sit");
    EXPECT_EQ(tree.Find("act.kind"), nullptr);
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act.type"), type);
    // Set as "Server" and found as "server": this lookup ignores case.
    EXPECT_STREQ(GetAttribute(tree.root(), "server"), "1");
    // Setting a path again changes the value in the node already there, so the pointer taken
    // earlier still serves and the root keeps its two children, act and Server.
    tree.Set("act.type", "gov");
    EXPECT_STREQ(type->Value, "gov");
    EXPECT_EQ(tree.root()->ChildCount, 2u);
}

TEST(HostMessage, ReadsFieldsInOrder) {
    EntityId id;
    id.words[2] = 9;
    devhost::HostMessage message;
    message.Integer(1).Id(id).Text("orbit");
    EXPECT_EQ(message.ReadInteger(), 1);
    EXPECT_EQ(message.ReadEntityId(), id);
    char buffer[8];
    message.ReadString(sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "orbit");
    // Reading past the last field gives 0 instead of failing.
    EXPECT_EQ(message.ReadInteger(), 0);
}

TEST(HostMessage, StringsAreCutToTheCapacityUnlessTheHostForgetsTheEnd) {
    devhost::HostMessage cut;
    cut.Text("abcdefgh");
    // The capacity includes the terminator, so four bytes hold "abc" and the closing zero.
    char buffer[4];
    cut.ReadString(sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "abc");

    devhost::HostMessage unterminated;
    unterminated.SetUnterminatedStrings(true);
    unterminated.Text("abcdefgh");
    // The last byte is a guard outside the capacity of 4. The read fills all four bytes without a
    // terminator, and the z must still be there afterwards.
    char raw[5] = {'x', 'x', 'x', 'x', 'z'};
    unterminated.ReadString(4, raw);
    EXPECT_EQ(std::memcmp(raw, "abcdz", 5), 0);
}

TEST(DevHostLayers, RunInPriorityOrderAndSkipTheDead) {
    TempFolder folder;
    devhost::DevHost host(folder.root());
    EntityId first, second, third;
    ASSERT_TRUE(host.CreateEntity(&first, "modelr"));
    ASSERT_TRUE(host.CreateEntity(&second, "modelr"));
    ASSERT_TRUE(host.CreateEntity(&third, "character"));
    EXPECT_TRUE(host.AddToLayer("execute", second, 5));
    EXPECT_TRUE(host.AddToLayer("execute", first, 100));
    EXPECT_TRUE(host.AddToLayer("execute", third, 5));
    EXPECT_FALSE(host.AddToLayer("execute", third, 5));
    // Lower numbers run first, and equal ones in the order they were added: second and third at 5,
    // then first at 100. The repeated add was refused, so third appears once.
    EXPECT_EQ(host.LayerMembers("execute"), (std::vector<EntityId>{second, third, first}));
    EXPECT_TRUE(host.DeleteEntity(second));
    EXPECT_FALSE(host.DeleteEntity(second));
    EXPECT_EQ(host.LayerMembers("execute"), (std::vector<EntityId>{third, first}));
    EXPECT_EQ(host.EntityObject(second), nullptr);
    host.RunFrame(16);
    EXPECT_EQ(host.clockMs(), 16u);
    host.DestroyAllEntities();
    EXPECT_EQ(host.ledger().LiveCount(), 0u);
    // One entity went through DeleteEntity and two through DestroyAllEntities. The failed second
    // delete is not counted.
    EXPECT_EQ(host.counters().entitiesDestroyed, 3u);
}

TEST(DevHostEntities, IdsAreUniqueAndAttributesAttach) {
    TempFolder folder;
    devhost::DevHost host(folder.root());
    EntityId character, model;
    host.CreateEntity(&character, "character");
    host.CreateEntity(&model, "modelr");
    EXPECT_NE(character, model);
    EXPECT_NE(character, EntityId{});
    host.AttributesOf(character).Set("act.type", "sit");
    EXPECT_EQ(host.EntityObject(character)->AttributesPointer, host.AttributesOf(character).root());
    EXPECT_STREQ(host.EntityAttribute(character, "act.type")->Value, "sit");
    EXPECT_EQ(host.EntityAttribute(model, "act.type"), nullptr);
    EntityId unknown;
    EXPECT_FALSE(host.CreateEntity(&unknown, "nosuchclass"));
    // When creation fails, the id stays the empty one.
    EXPECT_EQ(unknown, EntityId{});
}

// Two hosts in one process: each keeps its own entities, ids, counts and memory, whichever was
// made last.
TEST(DevHostsInOneProcess, KeepTheirOwnEntitiesAndMemory) {
    TempFolder folder;
    devhost::DevHost first(folder.root());
    devhost::DevHost second(folder.root());
    EntityId model, character, other;
    ASSERT_TRUE(first.CreateEntity(&model, "modelr"));
    ASSERT_TRUE(second.CreateEntity(&other, "character"));
    // The first host creates again after the second has created, so a count or allocator shared
    // between them would show up in the numbers below.
    ASSERT_TRUE(first.CreateEntity(&character, "character"));
    EXPECT_EQ(first.counters().entitiesCreated, 2u);
    EXPECT_EQ(second.counters().entitiesCreated, 1u);
    EXPECT_NE(first.Model(model), nullptr);
    EXPECT_NE(first.EntityObject(character), nullptr);
    EXPECT_NE(second.EntityObject(other), nullptr);
    EXPECT_EQ(first.ledger().LiveCount(), 2u);
    EXPECT_EQ(second.ledger().LiveCount(), 1u);

    first.DestroyAllEntities();
    EXPECT_EQ(first.counters().entitiesDestroyed, 2u);
    EXPECT_EQ(first.ledger().LiveCount(), 0u);
    EXPECT_EQ(first.ledger().BadFrees(), 0u);
    // Destroying the first host's entities must not reach into the second's.
    EXPECT_EQ(second.counters().entitiesDestroyed, 0u);
    EXPECT_EQ(second.ledger().LiveCount(), 1u);
    EXPECT_EQ(second.ledger().BadFrees(), 0u);
}

// Both hosts load the module and play the same scene, one after the other while both are alive:
// the same cameras, and every block back in the ledger it came from. The module keeps the host
// that called DMAInterface last, so each host connects before it plays.
TEST(DevHostsInOneProcess, EachPlaysTheModuleThroughItsOwnObjects) {
    records::Scene scene;
    scene.actType = "sit";
    devhost::DevHost first(devhost::SampleResourceRoot());
    devhost::DevHost second(devhost::SampleResourceRoot());
    std::vector<std::vector<devhost::CameraCall>> cameras;
    for (devhost::DevHost* host : {&first, &second}) {
        std::string error;
        ASSERT_TRUE(host->LoadModule(devhost::DefaultModulePath(), &error)) << error;
        devhost::SceneBuilder builder(*host, scene);
        ASSERT_TRUE(builder.MakeModelAndCharacter(&error)) << error;
        EntityId rig;
        ASSERT_TRUE(builder.AddRig(&rig, &error)) << error;
        for (int frame = 0; frame < 5; ++frame) {
            host->RunFrame(33);
        }
        cameras.push_back(host->render().calls);
        // Destroyed before the next host connects, while the module still holds this host, so that
        // the blocks return to the ledger they came from.
        host->DestroyAllEntities();
    }
    ASSERT_EQ(cameras[0].size(), 5u);
    ASSERT_EQ(cameras[1].size(), 5u);
    for (size_t frame = 0; frame < 5; ++frame) {
        const devhost::CameraCall& a = cameras[0][frame];
        const devhost::CameraCall& b = cameras[1][frame];
        EXPECT_EQ(a.frame, b.frame);
        for (const auto& pair : {std::make_pair(a.eye, b.eye), std::make_pair(a.target, b.target)}) {
            // Compared byte for byte, without a tolerance: the same module with the same input has
            // to give identical floats.
            EXPECT_EQ(std::memcmp(&pair.first, &pair.second, sizeof(Vector3)), 0) << frame;
        }
    }
    for (devhost::DevHost* host : {&first, &second}) {
        // The three are the model, the character and the rig.
        EXPECT_EQ(host->counters().entitiesCreated, 3u);
        EXPECT_EQ(host->counters().entitiesDestroyed, 3u);
        EXPECT_EQ(host->ledger().LiveCount(), 0u) << host->ledger().Report();
        EXPECT_EQ(host->ledger().BadFrees(), 0u);
    }
}

}  // namespace
