// The built module as a host meets it: the shared library loaded afresh for each test, so its
// module-wide state (the attached models) starts as at a fresh load; its DMAInterface handed
// this test's doubles; rigs made through the class list and driven through the entity's table
// by messages, Init, Execute and Realize. Nothing of the module is linked into these tests, so
// a DMAInterface that did not keep the host's objects fails here.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devhost/host_entity.h"
#include "devhost/host_message.h"
#include "devhost/models.h"
#include "devhost/module_loader.h"
#include "devhost/render_service.h"
#include "host/class_descriptor.h"
#include "host/file_service.h"
#include "rules/camera_key.h"
#include "tests/host_doubles.h"

// A file service of the test's own: files held in memory by their host path, every Open
// recorded. A path it does not hold opens as the Windows functions fail.
class MemoryFiles : public FileService {
public:
    void Put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
    // Stores the keys as the track `name`, where the rig looks for it.
    void PutTrack(const std::string& name, const std::vector<CameraKey>& keys);

    FileHandle Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) override;
    bool Close(FileHandle handle) override;
    uint32_t Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) override;
    bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override;

    struct OpenCall {
        std::string path;
        uint32_t access;
        uint32_t shareMode;
        uint32_t creation;
    };
    std::vector<OpenCall> opened;
    // Each Read delivers at most this many bytes, as a short file would.
    uint32_t readLimit = UINT32_MAX;
    size_t OpenHandles() const { return handles_.size(); }
    size_t CloseCalls() const { return closeCalls_; }

private:
    struct Handle {
        const std::string* bytes;
        uint32_t position;
    };
    std::map<std::string, std::string> files_;
    std::map<uintptr_t, Handle> handles_;
    uintptr_t nextHandle_ = 0x40;
    size_t closeCalls_ = 0;
};

// The model double of the tests. Its node, locators and bones answer only the argument the host
// gives a meaning (0); the development host ignores those arguments. Any part can be missing.
class ZeroGroupGeometry : public devhost::ModelGeometryImpl {
public:
    int32_t FindLocator(uint32_t group, uint32_t nameCode) override {
        return group == 0 ? ModelGeometryImpl::FindLocator(group, nameCode) : -1;
    }
};

class ZeroSetAnimation : public devhost::ModelAnimationImpl {
public:
    const float* GetBoneMatrices(uint32_t set) override {
        return set == 0 && !withoutBones ? ModelAnimationImpl::GetBoneMatrices(set) : nullptr;
    }
    bool withoutBones = false;
};

// Its memory comes from the test's core and goes back there when the model is destroyed.
class TestModel final : public devhost::HostModelEntity<TestModel> {
public:
    explicit TestModel(EngineCore* owner) : HostModelEntity(owner) { node.geometry = &geometry; }
    ModelNode* GetModelNode(uint32_t index) override { return index == 0 && !withoutNode ? &node : nullptr; }
    ModelAnimation* GetModelAnimation() override { return withoutAnimation ? nullptr : &animation; }
    void AddLocator(const char* name, int32_t bone, std::initializer_list<float> local);

    ZeroGroupGeometry geometry;
    ZeroSetAnimation animation;
    ModelNode node{};
    bool withoutNode = false;
    bool withoutAnimation = false;

private:
    friend class devhost::HostEntity<TestModel, ModelEntity>;
    ~TestModel() = default;
};

// A model made in the test core's memory, the host's way; Destroy(1) gives the memory back.
TestModel* NewTestModel(MockCore& core);

class LoadedModuleTest : public HostDoublesTest {
protected:
    LoadedModuleTest();
    ~LoadedModuleTest() override;

    // A rig made through the class list, as the host makes one; with `init`, its Init has run
    // with the services below.
    Entity* MakeRig(bool init = true);
    // The host's messages 0 and 1.
    void Bind(Entity* rig, const EntityId& model, const EntityId& character);
    void Load(Entity* rig, const std::string& track);
    // A track of these keys put under `name` and loaded.
    void Play(Entity* rig, const std::vector<CameraKey>& keys, const std::string& name = "test");

    // A model of the test's own, known to GetEntityObject under `id`.
    TestModel* MakeModel(const EntityId& id);
    void Forget(const EntityId& id);
    // The character's "act.type": none when `value` is null and `present` is false.
    void SetAction(const char* value, bool present = true);

    const devhost::CameraCall& LastCamera();
    // The block of the last track loaded, while it is live.
    bool TrackKeysLive() const;

    devhost::LoadedModule module;
    ClassDescriptor* classList = nullptr;
    MemoryFiles memoryFiles;
    devhost::RecordingRenderService render;
    FakeCollide collide;
    std::vector<Entity*> rigs;
    std::map<uint32_t, Entity*> objects;
    // The models the module asked CreateEntity for, in order.
    std::vector<TestModel*> createdModels;
    const EntityId modelId = MakeId(40);
    const EntityId characterId = MakeId(41);
    // The followed model, where a test makes it.
    TestModel* model = nullptr;
    const CameraKey* trackKeys = nullptr;

private:
    Attributes actionType_{};
    std::string actionText_;
    bool hasActionType_ = false;
};
