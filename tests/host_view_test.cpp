// The module as a host sees it: loaded by path, entered through DMAInterface, its class list
// walked and every descriptor operation called with the host's headers alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common_h/entity.h"
#include "devhost/module_loader.h"
#include "host/class_descriptor.h"
#include "host/dma_interface.h"
#include "host/engine_core.h"
#include "host/host_names.h"
#include "host/system_interface.h"
#include "rules/shotrig_api.h"
#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

// Loads the built module, gets its class list from the entry function and drives each descriptor
// through a whole life: clear, create, count, release and destroy. Mocks stand in for the core and
// the system, so the id given out, the destroy notice and the freed block can each be matched to
// the instance. A ledger behind the core then shows that nothing stayed allocated or was freed
// wrongly.
TEST(HostView, WalksTheClassListAndCallsEveryDescriptorOperation) {
    devhost::LoadedModule module;
    std::string error;
    ASSERT_TRUE(module.Load(devhost::DefaultModulePath(), &error)) << error;
    const DMAInterfaceFunction entry = module.entry();
    ASSERT_NE(entry, nullptr);

    NiceMock<MockCore> core;
    NiceMock<MockSystem> system;
    const EntityId assigned = MakeId(9);
    ON_CALL(system, NewEntityId()).WillByDefault(Invoke([assigned] { return assigned; }));
    ClassDescriptor* head = entry(&core, &system);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(entry(&core, &system), head);

    int descriptors = 0;
    bool foundShotrig = false;
    // The bound of 16 ends the walk should the list loop back on itself.
    for (ClassDescriptor* descriptor = head; descriptor != nullptr && descriptors < 16;
         descriptor = descriptor->next, ++descriptors) {
        const char* name = descriptor->GetName();
        ASSERT_NE(name, nullptr);
        foundShotrig = foundShotrig || std::string(name) == kShotrigClassName;
        EXPECT_EQ(descriptor->hostWord, 0u) << name;
        EXPECT_FALSE(descriptor->ReservedQueryA()) << name;
        EXPECT_FALSE(descriptor->ReservedQueryB()) << name;

        descriptor->ClearReferences();
        Entity* instance = descriptor->CreateInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->Id, assigned) << name;
        EXPECT_EQ(descriptor->GetReferenceCount(), 1) << name;
        EXPECT_EQ(descriptor->referenceCount, 1) << name;
        // One creation and two releases give 1 - 2 = -1: the count is signed and has no floor at
        // zero.
        descriptor->ReleaseReference();
        descriptor->ReleaseReference();
        EXPECT_EQ(descriptor->GetReferenceCount(), -1) << name;
        descriptor->ClearReferences();
        EXPECT_EQ(descriptor->GetReferenceCount(), 0) << name;

        EXPECT_CALL(system, EntityDestroyed(assigned.words[4])).Times(1);
        // WillOnce replaces the mock's default action, so the block must be handed to the ledger
        // here, or it would still count as live below.
        EXPECT_CALL(core, Free(static_cast<void*>(instance))).WillOnce(Invoke([&core](void* block) {
            core.ledger.Free(block);
        }));
        instance->Destroy(1);
        ::testing::Mock::VerifyAndClearExpectations(&core);
        ::testing::Mock::VerifyAndClearExpectations(&system);
    }
    EXPECT_TRUE(foundShotrig);
    EXPECT_EQ(descriptors, 1);
    EXPECT_EQ(core.ledger.LiveCount(), 0u) << core.ledger.Report();
    EXPECT_EQ(core.ledger.BadFrees(), 0u);
}

}  // namespace
