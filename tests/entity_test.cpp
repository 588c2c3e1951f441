#include "common_h/entity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrEq;

namespace {

class EntityTest : public HostDoublesTest {
protected:
    Entity* Make() {
        void* memory = core.ledger.Allocate(sizeof(PlainEntity), __FILE__, __LINE__);
        return new (memory) PlainEntity();
    }
};

TEST_F(EntityTest, ConstructionAnnouncesTheObjectAndTakesItsId) {
    void* memory = core.ledger.Allocate(sizeof(PlainEntity), __FILE__, __LINE__);
    {
        InSequence order;
        EXPECT_CALL(system, EntityCreating(static_cast<Entity*>(memory))).WillOnce(Invoke([](Entity* object) {
            EXPECT_EQ(object->Id, EntityId{});
            EXPECT_EQ(object->AttributesPointer, nullptr);
        }));
        EXPECT_CALL(system, NewEntityId()).WillOnce(Return(nextId));
        EXPECT_CALL(system, EntityCreated(nextId.words[4], nextId.words[3]));
    }
    Entity* entity = new (memory) PlainEntity();
    EXPECT_EQ(entity->Id, nextId);
    EXPECT_FALSE(entity->ServerFlag);
    EXPECT_TRUE(entity->ServerFlagPending);
    EXPECT_EQ(entity->GeometryServicePointer, nullptr);
    EXPECT_EQ(entity->RenderServicePointer, nullptr);
    EXPECT_EQ(entity->CollideServicePointer, nullptr);
    EXPECT_EQ(entity->AttributesPointer, nullptr);
    EXPECT_EQ(entity->HostValue, 0xFFFEu);
    entity->Destroy(1);
}

TEST_F(EntityTest, DestroyWithAndWithoutBitZero) {
    Entity* entity = Make();
    void* memory = entity;
    EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
    EXPECT_CALL(core, Free(_)).Times(0);
    entity->Destroy(0);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    ::testing::Mock::VerifyAndClearExpectations(&system);

    entity = new (memory) PlainEntity();
    {
        InSequence order;
        EXPECT_CALL(system, EntityDestroyed(nextId.words[4])).Times(1);
        EXPECT_CALL(core, Free(memory)).WillOnce(Invoke([this](void* block) { core.ledger.Free(block); }));
    }
    entity->Destroy(0xFFFFFFFFu);
}

TEST_F(EntityTest, DefaultOperations) {
    Entity* entity = Make();
    MockMessage message;
    EXPECT_CALL(message, ReadInteger()).Times(0);
    EXPECT_TRUE(entity->Init());
    EXPECT_EQ(entity->ProcessMessage(message), 0u);
    entity->Execute(16);
    entity->Realize(16);
    entity->ReservedEvent(1, 2, 3);
    EXPECT_TRUE(entity->ReservedCheckA(5));
    EXPECT_TRUE(entity->ReservedCheckB(5));
    EXPECT_EQ(entity->ReservedQuery(5), 0u);
    entity->SetHostValue(1234);
    EXPECT_EQ(entity->GetHostValue(), 1234u);
    entity->ReservedHookA();
    entity->ReservedHookB();
    entity->Destroy(1);
}

TEST_F(EntityTest, RenderAccessorAsksEveryTime) {
    Entity* entity = Make();
    int render = 0;
    EXPECT_CALL(system, GetService(StrEq("dx8render"))).Times(2).WillRepeatedly(Return(&render));
    EXPECT_EQ(entity->GetRenderService(), static_cast<void*>(&render));
    EXPECT_EQ(entity->GetRenderService(), static_cast<void*>(&render));
    EXPECT_EQ(entity->RenderServicePointer, static_cast<void*>(&render));
    entity->Destroy(1);
}

TEST_F(EntityTest, GeometryAndCollideAccessorsCacheOnlyAnAnswer) {
    Entity* entity = Make();
    int service = 0;
    EXPECT_CALL(system, GetService(StrEq("geometry"))).Times(1).WillOnce(Return(&service));
    EXPECT_EQ(entity->GetGeometryService(), static_cast<void*>(&service));
    EXPECT_EQ(entity->GetGeometryService(), static_cast<void*>(&service));

    EXPECT_CALL(system, GetService(StrEq("coll")))
        .Times(2)
        .WillOnce(Return(nullptr))
        .WillOnce(Return(&service));
    EXPECT_EQ(entity->GetCollideService(), nullptr);
    EXPECT_EQ(entity->GetCollideService(), static_cast<void*>(&service));
    EXPECT_EQ(entity->GetCollideService(), static_cast<void*>(&service));
    entity->Destroy(1);
}

TEST_F(EntityTest, SetServerDecidesWithoutTheTree) {
    Entity* entity = Make();
    EXPECT_CALL(system, TraceLine(_, _)).Times(0);
    entity->SetServer(true);
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->IsClient());
    entity->SetServer(false);
    EXPECT_FALSE(entity->IsServer());
    EXPECT_TRUE(entity->IsClient());
    entity->Destroy(1);
}

TEST_F(EntityTest, ServerValueIsReadAsASignedDecimal) {
    struct Case {
        const char* value;
        bool server;
    } cases[] = {
        {"1", true},
        {"0", false},
        {"abc", false},
        {"", false},
        {"  -7", true},
        {"\t+3", true},
        {"12abc", true},
        {"000x", false},
        {"-0", false},
        {"+", false},
        {"- 1", false},
        {"99999999999999999999", true},
        {"-99999999999999999999", true},
        {"00000000000000000000000", false},
        {"4294967296", true},
    };
    for (const auto& c : cases) {
        TreeCodec codec;
        Tree tree(&codec);
        tree.Add(tree.root(), "Server", c.value);
        Entity* entity = Make();
        entity->AttributesPointer = tree.root();
        EXPECT_EQ(entity->IsServer(), c.server) << '"' << c.value << '"';
        EXPECT_FALSE(entity->ServerFlagPending);
        entity->Destroy(1);
    }
}

TEST_F(EntityTest, IsServerReadsTheTreeOnce) {
    TreeCodec codec;
    Tree tree(&codec);
    Attributes* server = tree.Add(tree.root(), "Server", "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    EXPECT_TRUE(entity->IsServer());
    const int conversions = codec.nameCalls + codec.codeToNameCalls;
    server->Value[0] = '0';
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->IsClient());
    EXPECT_EQ(codec.nameCalls + codec.codeToNameCalls, conversions);
    entity->Destroy(1);
}

TEST_F(EntityTest, IsClientDecidesAsIsServerWould) {
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), "Server", "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    EXPECT_FALSE(entity->IsClient());
    EXPECT_FALSE(entity->ServerFlagPending);
    EXPECT_TRUE(entity->ServerFlag);
    entity->Destroy(1);
}

TEST_F(EntityTest, MissingServerNodeWritesOneAssertionAndFallsBackToTheFoldedName) {
    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), "SERVER", "1");
    Entity* entity = Make();
    entity->AttributesPointer = tree.root();
    EXPECT_CALL(system,
                TraceLine(std::string("Assert failed in %s line %d, expression string %s"),
                          ::testing::AllOf(::testing::StartsWith("Assert failed in common_h/entity.h line "),
                                           ::testing::EndsWith(", expression string AttributesPointer->"
                                                               "FindAClass(AttributesPointer, \"Server\")"))))
        .Times(1);
    EXPECT_TRUE(entity->IsServer());
    EXPECT_FALSE(entity->ServerFlagPending);
    entity->Destroy(1);
}

TEST_F(EntityTest, NullTreeWritesBothAssertionsAnswersFalseAndStaysUndecided) {
    Entity* entity = Make();
    {
        InSequence order;
        EXPECT_CALL(system, TraceLine(_, ::testing::EndsWith("expression string AttributesPointer")));
        EXPECT_CALL(system,
                    TraceLine(_, ::testing::EndsWith(
                                     "expression string AttributesPointer->FindAClass(AttributesPointer, "
                                     "\"Server\")")));
    }
    EXPECT_FALSE(entity->IsServer());
    EXPECT_TRUE(entity->ServerFlagPending);
    ::testing::Mock::VerifyAndClearExpectations(&system);

    TreeCodec codec;
    Tree tree(&codec);
    tree.Add(tree.root(), "Server", "1");
    entity->AttributesPointer = tree.root();
    EXPECT_TRUE(entity->IsServer());
    entity->Destroy(1);
}

}  // namespace
