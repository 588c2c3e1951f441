/*
 * Gives each test a freshly loaded module and answers its host calls from maps and fields the test
 * can change. Tests put tracks in memory, make models under ids and send messages to a rig; the
 * module's calls then come back through the mock core's default actions and the in-memory file
 * service. Those actions read the fixture's state at call time, so a change made mid-test shows in
 * the next call. Rigs run code from the loaded library and have to be destroyed before it is
 * unloaded.
 */
#include "tests/loaded_module.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common_h/host_pointers.h"
#include "host/host_names.h"
#include "rules/shotrig_api.h"

using ::testing::_;
using ::testing::StrEq;

void MemoryFiles::PutTrack(const std::string& name, const std::vector<CameraKey>& keys) {
    const char* bytes = reinterpret_cast<const char*>(keys.data());
    Put(std::string(kTrackFolder) + name + kTrackExtension,
        std::string(bytes, keys.size() * sizeof(CameraKey)));
}

// The call is recorded before the lookup, so `opened` also holds attempts on paths that have no
// file.
FileHandle MemoryFiles::Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) {
    opened.push_back({path, access, shareMode, creation});
    const auto found = files_.find(path);
    if (found == files_.end()) {
        return InvalidFileHandle();
    }
    const uintptr_t handle = nextHandle_++;
    // The handle points at the stored string instead of copying it. Map nodes stay put when other
    // files are added, but a Put to the same path changes what an open handle reads.
    handles_[handle] = Handle{&found->second, 0};
    return reinterpret_cast<FileHandle>(handle);
}

bool MemoryFiles::Close(FileHandle handle) {
    // Counts attempts, including those on unknown or already closed handles. Handle numbers are
    // not reused, so a stale one stays unknown.
    ++closeCalls_;
    return handles_.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

uint32_t MemoryFiles::Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) {
    const auto found = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (found == handles_.end() || distanceHigh != nullptr) {
        return kInvalidSetFilePointer;
    }
    // A method that is neither end nor begin counts from the current position.
    const int64_t base = method == kFileEnd     ? static_cast<int64_t>(found->second.bytes->size())
                         : method == kFileBegin ? 0
                                                : found->second.position;
    // 64-bit arithmetic keeps a negative result visible: in a 100-byte file, -20 from the end
    // gives 80, while -1 from the beginning is refused and leaves the position alone. Positions
    // past the end are accepted.
    const int64_t position = base + distance;
    if (position < 0 || position > static_cast<int64_t>(UINT32_MAX - 1)) {
        return kInvalidSetFilePointer;
    }
    found->second.position = static_cast<uint32_t>(position);
    return found->second.position;
}

bool MemoryFiles::Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    const auto found = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (bytesRead == nullptr) {
        return false;
    }
    *bytesRead = 0;
    if (found == handles_.end()) {
        return false;
    }
    Handle& file = found->second;
    // Seek can leave the position past the end, where the plain unsigned subtraction would wrap to
    // a huge count. With 40 bytes, position 32 and a count of 16, 8 bytes are delivered; at the
    // end, Read succeeds with 0.
    const size_t left = file.position < file.bytes->size() ? file.bytes->size() - file.position : 0;
    const size_t delivered = std::min<size_t>({count, left, readLimit});
    std::memcpy(buffer, file.bytes->data() + file.position, delivered);
    file.position += static_cast<uint32_t>(delivered);
    *bytesRead = static_cast<uint32_t>(delivered);
    return true;
}

void TestModel::AddLocator(const char* name, int32_t bone, std::initializer_list<float> local) {
    devhost::Locator locator;
    locator.name = name;
    locator.bone = bone;
    // The copy has no bounds check: `local` must not hold more values than the locator's array.
    std::copy(local.begin(), local.end(), locator.local.begin());
    geometry.locators.push_back(locator);
}

LoadedModuleTest::LoadedModuleTest() {
    core.fileService = &memoryFiles;
    std::string error;
    EXPECT_TRUE(module.Load(devhost::DefaultModulePath(), &error)) << error;
    if (module.loaded()) {
        // The file service is already set on the core here, but the default actions below are not
        // yet installed while the entry function runs.
        classList = module.entry()(&core, &system);
    }
    ON_CALL(core, CreateService(StrEq(kRenderServiceName))).WillByDefault(::testing::Return(&render));
    ON_CALL(core, CreateService(StrEq(kCollideServiceName))).WillByDefault(::testing::Return(&collide));
    ON_CALL(core, GetEntityObject(_)).WillByDefault([this](EntityId* id) -> Entity* {
        const auto found = objects.find(id->words[0]);
        // The map is keyed by the id's first word alone, so the whole id is compared before the
        // object is handed out.
        return found != objects.end() && found->second->Id == *id ? found->second : nullptr;
    });
    ON_CALL(core, GetEntityAttribute(_, StrEq(kActionTypePath)))
        .WillByDefault([this](EntityId* id, const char*) {
            return *id == characterId && hasActionType_ ? &actionType_ : nullptr;
        });
    ON_CALL(core, CreateEntity(_, StrEq(kModelClassName))).WillByDefault([this](EntityId* id, const char*) {
        *id = MakeId(60 + static_cast<uint32_t>(createdModels.size()));
        createdModels.push_back(MakeModel(*id));
        return true;
    });
    // The keys are the host's memory: the block the track loader asked for is where they stand.
    ON_CALL(core, Allocate(_, _, _)).WillByDefault([this](uint32_t size, const char* file, int32_t line) {
        void* block = core.ledger.Allocate(size, file, line);
        if (std::string(file).find("track_loader") != std::string::npos) {
            trackKeys = static_cast<const CameraKey*>(block);
        }
        return block;
    });
}

bool LoadedModuleTest::TrackKeysLive() const {
    for (const auto& block : core.ledger.LiveBlocks()) {
        // Only addresses are compared; `trackKeys` may point to a block already given back.
        if (block.address == trackKeys) {
            return true;
        }
    }
    return false;
}

LoadedModuleTest::~LoadedModuleTest() {
    for (Entity* rig : rigs) {
        rig->Destroy(kDestroyFreesMemory);
    }
    for (auto& entry : objects) {
        entry.second->Destroy(kDestroyFreesMemory);
    }
    // The module goes before the ledger checks what is left.
    module.Unload();
}

Entity* LoadedModuleTest::MakeRig(bool init) {
    if (classList == nullptr) {
        ADD_FAILURE() << "no module";
        return nullptr;
    }
    Entity* rig = classList->CreateInstance();
    EXPECT_NE(rig, nullptr);
    classList->ClearReferences();
    rigs.push_back(rig);
    if (init) {
        EXPECT_TRUE(rig->Init());
    }
    return rig;
}

void LoadedModuleTest::Bind(Entity* rig, const EntityId& followed, const EntityId& character) {
    devhost::HostMessage message;
    message.Integer(kBindMessageCode).Id(followed).Id(character);
    EXPECT_EQ(rig->ProcessMessage(message), 0u);
}

void LoadedModuleTest::Load(Entity* rig, const std::string& track) {
    devhost::HostMessage message;
    message.Integer(kLoadTrackMessageCode).Text(track);
    EXPECT_EQ(rig->ProcessMessage(message), 0u);
}

void LoadedModuleTest::Play(Entity* rig, const std::vector<CameraKey>& keys, const std::string& name) {
    memoryFiles.PutTrack(name, keys);
    Load(rig, name);
}

TestModel* NewTestModel(MockCore& core) {
    // Taken straight from the ledger, not through the mocked Allocate, so making a model doesn't
    // count as a call on the core.
    void* memory = core.ledger.Allocate(sizeof(TestModel), __FILE__, __LINE__);
    return new (memory) TestModel(&core);
}

TestModel* LoadedModuleTest::MakeModel(const EntityId& id) {
    TestModel* made = NewTestModel(core);
    made->Id = id;
    // Forget an id before making it again: the entry is overwritten, and teardown destroys only
    // the models still in the map.
    objects[id.words[0]] = made;
    return made;
}

void LoadedModuleTest::Forget(const EntityId& id) {
    const auto found = objects.find(id.words[0]);
    if (found != objects.end()) {
        found->second->Destroy(kDestroyFreesMemory);
        objects.erase(found);
    }
}

void LoadedModuleTest::SetAction(const char* value, bool present) {
    hasActionType_ = present;
    actionText_ = value != nullptr ? value : "";
    // Text gives an attribute pointing into `actionText_`, which the next SetAction rewrites. A
    // null value with `present` true gives an attribute whose text pointer is null.
    actionType_ = Attributes{nullptr, 0, 0, value != nullptr ? &actionText_[0] : nullptr, nullptr};
}

const devhost::CameraCall& LoadedModuleTest::LastCamera() {
    EXPECT_FALSE(render.calls.empty());
    // With no calls recorded, the expectation fails but the caller still gets a valid,
    // value-initialized call to read.
    static const devhost::CameraCall none{};
    return render.calls.empty() ? none : render.calls.back();
}
