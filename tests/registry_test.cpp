// The class list and the descriptors' base, with the module linked into the test: descriptors
// are pushed onto the list and built in the host's memory here, which no host call can do.
// That DMAInterface keeps the host's objects shows in the tests that load the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common_h/host_pointers.h"
#include "module/class_descriptor_base.h"
#include "module/dma_interface.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::Return;

namespace {

// Overrides nothing, so the tests see the base class's own answers. Constructing one puts it at
// the front of the global class list, which is why each test that makes one sets ClassListHead
// back.
class PlainDescriptor : public ClassDescriptorBase {};

TEST(ClassList, HoldsTheOneShotrigDescriptor) {
    MockCore core;
    MockSystem system;
    ClassDescriptor* head = DMAInterface(&core, &system);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->GetName(), kShotrigClassName);
    // Holds only while the other tests leave the list as they found it.
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->hostWord, 0u);
}

TEST(ClassList, SecondEntryCallKeepsTheListAndStoresTheNewPointers) {
    MockCore firstCore, secondCore;
    MockSystem firstSystem, secondSystem;
    ClassDescriptor* first = DMAInterface(&firstCore, &firstSystem);
    ClassDescriptor* second = DMAInterface(&secondCore, &secondSystem);
    // The entry call hands out the existing list and does not add to it; only the two host
    // pointers are replaced.
    EXPECT_EQ(first, second);
    EXPECT_EQ(CorePointer, &secondCore);
    EXPECT_EQ(SystemPointer, &secondSystem);
}

TEST(ClassList, ALaterDescriptorGoesToTheFront) {
    ClassDescriptor* before = ClassListHead;
    {
        PlainDescriptor pushed;
        EXPECT_EQ(ClassListHead, &pushed);
        EXPECT_EQ(pushed.next, before);
        EXPECT_EQ(pushed.referenceCount, 0);
        EXPECT_EQ(pushed.hostWord, 0u);
        // Put back while `pushed` still exists, so that later tests do not start from an object on
        // this test's stack.
        ClassListHead = before;
    }
}

TEST(ClassDescriptorBase, AnswersItsOperations) {
    ClassDescriptor* before = ClassListHead;
    PlainDescriptor descriptor;
    ClassListHead = before;
    EXPECT_FALSE(descriptor.ReservedQueryA());
    EXPECT_FALSE(descriptor.ReservedQueryB());
    EXPECT_EQ(descriptor.GetName(), nullptr);
    EXPECT_EQ(descriptor.CreateInstance(), nullptr);
    EXPECT_EQ(descriptor.GetReferenceCount(), 0);
    // Releasing only counts down: it neither stops at zero nor ends the object, so the count goes
    // 0, -1, -2 and the descriptor still answers afterwards.
    descriptor.ReleaseReference();
    EXPECT_EQ(descriptor.GetReferenceCount(), -1);
    descriptor.ReleaseReference();
    EXPECT_EQ(descriptor.referenceCount, -2);
    descriptor.ClearReferences();
    EXPECT_EQ(descriptor.GetReferenceCount(), 0);
}

class DescriptorTest : public HostDoublesTest {};

// A descriptor is the module's own static object, never a block of the host's: bit 0 or not,
// destroy hands the host's Free nothing.
TEST_F(DescriptorTest, DestroyNeverReturnsTheMemoryThroughTheHost) {
    ClassDescriptor* before = ClassListHead;
    // Taken straight from the ledger, not through the mocked core, and given back the same way at
    // the end, so the expectation on Free sees nothing but what Destroy does.
    void* memory = core.ledger.Allocate(sizeof(PlainDescriptor), __FILE__, __LINE__);
    EXPECT_CALL(core, Free(_)).Times(0);
    // Bit 0 clear, bit 0 alone, and bit 0 together with bit 1.
    for (uint32_t flags : {0u, 1u, 3u}) {
        auto* descriptor = new (memory) PlainDescriptor();
        // Needed in every turn, because each construction in the same block pushes the descriptor
        // onto the list again.
        ClassListHead = before;
        descriptor->Destroy(flags);
    }
    ::testing::Mock::VerifyAndClearExpectations(&core);
    core.ledger.Free(memory);
}

TEST_F(DescriptorTest, CreateInstanceCountsFirstAlsoWhenAllocationFails) {
    ClassDescriptor* descriptor = ClassListHead;
    // The descriptor outlives the tests and carries its count from one to the next, so it is
    // cleared before and after.
    descriptor->ClearReferences();
    // Three requests are expected: the first is refused, the other two fall through to the mock's
    // default.
    EXPECT_CALL(core, Allocate(sizeof(Shotrig), _, _))
        .Times(3)
        .WillOnce(Return(nullptr))
        .WillRepeatedly(::testing::DoDefault());
    EXPECT_EQ(descriptor->CreateInstance(), nullptr);
    EXPECT_EQ(descriptor->GetReferenceCount(), 1);

    Entity* first = descriptor->CreateInstance();
    Entity* second = descriptor->CreateInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The refused attempt stays in the count: 1 for it and 2 for the entities that were made.
    EXPECT_EQ(descriptor->GetReferenceCount(), 3);
    first->Destroy(1);
    second->Destroy(1);
    descriptor->ClearReferences();
}

TEST_F(DescriptorTest, CreateInstanceTagsTheAllocationWithItsSourceSite) {
    ClassDescriptor* descriptor = ClassListHead;
    Entity* rig = descriptor->CreateInstance();
    ASSERT_NE(rig, nullptr);
    const auto blocks = core.ledger.LiveBlocks();
    // Must stop the test when there is no block, since the checks below read the first one.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].sourceFile, "shotrig/shotrig.cpp");
    // Only that a line was given is checked, so edits to that source file do not break the test.
    EXPECT_GT(blocks[0].sourceLine, 0);
    EXPECT_EQ(blocks[0].size, sizeof(Shotrig));
    rig->Destroy(1);
    descriptor->ClearReferences();
}

TEST_F(DescriptorTest, ConstructionThatThrowsReturnsTheMemory) {
    ClassDescriptor* descriptor = ClassListHead;
    // EntityCreating is called while CreateInstance is still at work, so the exception leaves a
    // block allocated with no entity to own it.
    EXPECT_CALL(system, EntityCreating(_)).WillOnce([](Entity*) { throw _EXS(3, "host refused"); });
    EXPECT_THROW(descriptor->CreateInstance(), _EXS);
    EXPECT_EQ(core.ledger.LiveCount(), 0u);
    // Together with the live count of 0 this shows the block went back exactly once.
    EXPECT_EQ(core.ledger.FreeCalls(), 1u);
    descriptor->ClearReferences();
}

}  // namespace
