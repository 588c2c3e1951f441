#include "shotrig/attached_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>

#include "devhost/models.h"
#include "module/class_descriptor_base.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"
#include "tests/tolerances.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::StrEq;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A model whose host lacks some part right now: its node, the node's geometry, its animation
// or the animation's bones.
enum class MissingPart { kNode, kGeometry, kAnimation, kBones };

class BonelessAnimation : public ModelAnimation {
public:
    const float* GetBoneMatrices(uint32_t) override { return nullptr; }
};

class PartlessModel : public devhost::HostModel {
public:
    explicit PartlessModel(MissingPart missing) : missing_(missing) {
        if (missing_ == MissingPart::kGeometry) {
            node.geometry = nullptr;
        }
    }
    void Destroy(uint32_t flags) override {
        ReleaseOnExit release(this, flags);
        this->~PartlessModel();
    }
    ModelNode* GetModelNode(uint32_t index) override {
        return missing_ == MissingPart::kNode ? nullptr : HostModel::GetModelNode(index);
    }
    ModelAnimation* GetModelAnimation() override {
        if (missing_ == MissingPart::kAnimation) {
            return nullptr;
        }
        return missing_ == MissingPart::kBones ? &boneless_ : HostModel::GetModelAnimation();
    }

protected:
    ~PartlessModel() noexcept(false) = default;

private:
    MissingPart missing_;
    BonelessAnimation boneless_;
};

class AttachedModelsTest : public HostDoublesTest {
protected:
    AttachedModelsTest() {
        // The models belong to the loaded module; each test starts as a fresh load would.
        attachedModelIds[0] = EntityId{};
        attachedModelIds[1] = EntityId{};
        attachedModelsCreated = false;
        followed = MakeModel(MakeId(50));
        rig = MakeRig();
        rig->modelId = MakeId(50);
        ON_CALL(core, GetEntityObject(_)).WillByDefault([this](EntityId* id) -> Entity* {
            auto found = objects.find(id->words[0]);
            return found != objects.end() && found->second->Id == *id ? found->second : nullptr;
        });
        ON_CALL(core, CreateEntity(_, StrEq(kModelClassName)))
            .WillByDefault([this](EntityId* id, const char*) {
                MakeModel(MakeId(60 + created++));
                *id = MakeId(60 + created - 1);
                return true;
            });
    }
    ~AttachedModelsTest() override {
        for (Shotrig* made : rigs) {
            made->Destroy(1);
        }
        for (auto& entry : objects) {
            entry.second->Destroy(1);
        }
        attachedModelsCreated = false;
    }

    Shotrig* MakeRig() {
        rigs.push_back(static_cast<Shotrig*>(ClassListHead->CreateInstance()));
        ClassListHead->ClearReferences();
        return rigs.back();
    }
    devhost::HostModel* MakeModel(const EntityId& id) {
        nextId = id;
        void* memory = core.ledger.Allocate(sizeof(devhost::HostModel), __FILE__, __LINE__);
        auto* model = new (memory) devhost::HostModel();
        objects[id.words[0]] = model;
        return model;
    }
    devhost::HostModel* Attached(int entry) {
        return static_cast<devhost::HostModel*>(objects.at(attachedModelIds[entry].words[0]));
    }
    void AddLocator(const char* name, int32_t bone, std::initializer_list<float> local) {
        devhost::Locator locator;
        locator.name = name;
        locator.bone = bone;
        std::copy(local.begin(), local.end(), locator.local.begin());
        followed->geometry.locators.push_back(locator);
    }

    devhost::HostModel* followed = nullptr;
    Shotrig* rig = nullptr;
    std::vector<Shotrig*> rigs;
    std::map<uint32_t, Entity*> objects;
    int created = 0;
};

void ExpectMatrix(const float* actual, std::initializer_list<float> expected,
                  float tolerance = kPoseTolerance) {
    int index = 0;
    for (float value : expected) {
        EXPECT_NEAR(actual[index], value, tolerance) << "element " << index;
        ++index;
    }
}

TEST_F(AttachedModelsTest, NothingHappensWhileTheModelIsMissing) {
    rig->modelId = MakeId(99);
    EXPECT_CALL(core, GetEntityObject(_)).Times(1);
    EXPECT_CALL(core, CreateEntity(_, _)).Times(0);
    EXPECT_CALL(core, AddToLayer(_, _, _)).Times(0);
    EXPECT_CALL(core, SentMessage(_, _, _, _)).Times(0);
    rig->Realize(16);
    EXPECT_FALSE(attachedModelsCreated);
    ::testing::Mock::VerifyAndClearExpectations(&core);
}

TEST_F(AttachedModelsTest, SetUpRunsOnceInOrderForAllRigs) {
    {
        InSequence order;
        for (int entry = 0; entry < 2; ++entry) {
            const EntityId id = MakeId(60 + entry);
            EXPECT_CALL(core, CreateEntity(&attachedModelIds[entry], StrEq(kModelClassName)));
            EXPECT_CALL(core, AddToLayer(StrEq(kExecuteLayerName), id, kAttachedModelPriority));
            EXPECT_CALL(core, AddToLayer(StrEq(kRealizeLayerName), id, kAttachedModelPriority));
            EXPECT_CALL(core, SentMessage(id, kModelLocatorMessageFormat, kModelLocatorMessageCode,
                                          kSabelLocatorName));
        }
    }
    rig->modelId = MakeId(99);
    rig->Realize(0);
    rig->modelId = MakeId(50);
    rig->Realize(0);
    EXPECT_TRUE(attachedModelsCreated);
    EXPECT_EQ(attachedModelIds[0], MakeId(60));
    EXPECT_EQ(attachedModelIds[1], MakeId(61));

    Shotrig* second = MakeRig();
    second->modelId = MakeId(50);
    second->Realize(0);
    rig->Realize(0);
    EXPECT_EQ(created, 2);
}

TEST_F(AttachedModelsTest, WorkedMatricesWithTheMirrorBeforeTheWorld) {
    AddLocator(kFallLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    AddLocator(kSabelLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});

    followed->worldMatrix[12] = 10;
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 2, 3, 1});
}

TEST_F(AttachedModelsTest, FourthFloatOfEachLocalRowIsIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AddLocator(kFallLocatorName, 0, {1, 0, 0, nan, 0, 1, 0, nan, 0, 0, 1, nan, 1, 2, 3, nan});
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
}

TEST_F(AttachedModelsTest, FullProductWithBonesAndARotatedWorld) {
    // L x B x X x M worked in double, element by element.
    const float local[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, -2, 1};
    const float bone1[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, 4, 5, 1};
    const float world[16] = {0, 0, -1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    AddLocator(kSabelLocatorName, 1, {});
    std::copy(local, local + 16, followed->geometry.locators.back().local.begin());
    followed->SetBones(
        {std::vector<float>(kIdentity, kIdentity + 16), std::vector<float>(bone1, bone1 + 16)});
    std::copy(world, world + 16, followed->worldMatrix);
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto multiply = [](const double* a, const double* b, double* out) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                out[4 * r + c] = 0;
                for (int k = 0; k < 4; ++k) {
                    out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
                }
            }
        }
    };
    double l[16], b[16], x[16], m[16], lb[16], lbx[16], expected[16];
    std::copy(local, local + 16, l);
    std::copy(bone1, bone1 + 16, b);
    std::copy(mirror, mirror + 16, x);
    std::copy(world, world + 16, m);
    multiply(l, b, lb);
    multiply(lb, x, lbx);
    multiply(lbx, m, expected);

    rig->Realize(0);
    for (int index = 0; index < 16; ++index) {
        EXPECT_NEAR(Attached(1)->worldMatrix[index], expected[index], kPoseTolerance) << index;
    }
    // The fall model has no locator: it keeps the matrix the host gave it.
    ExpectMatrix(Attached(0)->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, kExact);
}

TEST_F(AttachedModelsTest, EachLocatorMissingInTurn) {
    AddLocator(kFallLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, kExact);

    followed->geometry.locators[0].name = kSabelLocatorName;
    followed->worldMatrix[12] = 10;
    rig->Realize(0);
    ExpectMatrix(Attached(0)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1});
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 2, 3, 1});
}

TEST_F(AttachedModelsTest, ElapsedTimeHasNoEffect) {
    AddLocator(kFallLocatorName, 0, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    rig->Realize(0);
    float first[16];
    std::copy(Attached(0)->worldMatrix, Attached(0)->worldMatrix + 16, first);
    for (uint32_t elapsed : {1u, 16u, 0xFFFFFFFFu}) {
        rig->Realize(elapsed);
        for (int index = 0; index < 16; ++index) {
            EXPECT_EQ(Attached(0)->worldMatrix[index], first[index]);
        }
    }
}

TEST_F(AttachedModelsTest, AModelWithoutANodeGeometryAnimationOrBonesLeavesTheAttachedModels) {
    AddLocator(kFallLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    AddLocator(kSabelLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    rig->Realize(0);
    const float fallBefore[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1};
    const float sabelBefore[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 5, 6, 1};
    ASSERT_EQ(std::memcmp(Attached(0)->worldMatrix, fallBefore, sizeof(fallBefore)), 0);

    uint32_t seed = 70;
    for (const MissingPart missing :
         {MissingPart::kNode, MissingPart::kGeometry, MissingPart::kAnimation, MissingPart::kBones}) {
        const EntityId id = MakeId(seed++);
        nextId = id;
        void* memory = core.ledger.Allocate(sizeof(PartlessModel), __FILE__, __LINE__);
        auto* partless = new (memory) PartlessModel(missing);
        partless->geometry.locators = followed->geometry.locators;
        // A pose that would move both attached models if it were used.
        partless->worldMatrix[12] = 50;
        objects[id.words[0]] = partless;
        rig->modelId = id;
        rig->Realize(0);
        const int label = static_cast<int>(missing);
        EXPECT_EQ(std::memcmp(Attached(0)->worldMatrix, fallBefore, sizeof(fallBefore)), 0) << label;
        EXPECT_EQ(std::memcmp(Attached(1)->worldMatrix, sabelBefore, sizeof(sabelBefore)), 0) << label;
    }
}

TEST_F(AttachedModelsTest, DeletedAttachedModelIsSkipped) {
    AddLocator(kFallLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    AddLocator(kSabelLocatorName, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    rig->Realize(0);
    Entity* fall = objects.at(attachedModelIds[0].words[0]);
    objects.erase(attachedModelIds[0].words[0]);
    fall->Destroy(1);
    followed->worldMatrix[13] = 1;
    rig->Realize(0);
    ExpectMatrix(Attached(1)->worldMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 6, 6, 1});
}

}  // namespace
