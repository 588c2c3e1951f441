// msvc_host: drives shotrig.dll through its raw tables from a host built in Microsoft's C++
// ABI. Each check prints one PASS or FAIL line; the exit status is 1 when any check failed.
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/host_names.h"
#include "rules/camera_key.h"
#include "rules/shotrig_api.h"
#include "tests/msvc_host/stdcall_host.h"
#include "tests/msvc_host/test_host.h"
#include "tests/msvc_host/trapping_fpu.h"

namespace {

// Compared whole with the first trace line of a raise, so the spelling is part of what is checked.
constexpr char kRaiseHeading[] = "User Rised Exception";
constexpr char kRaiseSiteFile[] = "shotrig/shotrig.cpp";
constexpr uint32_t kFrameMs = 33;
// The size of every line buffer here. Append takes it for granted, so a buffer handed over as a
// line must be exactly this large or larger.
constexpr int kLineSize = 1024;

// Set by main from its arguments before the first check runs, and only read after that.
const char* modulePath = nullptr;
const char* goldenFolder = nullptr;

// One check's verdict: every failed expectation is a line of its own.
class Verdict {
public:
    // Keeps the pointer, not a copy, so the name must outlive the verdict. The check tables hold
    // literals, which do.
    explicit Verdict(const char* check) : check_(check) {}
    // Hands the condition back so that a caller can stop where later steps depend on it. A call
    // whose result is ignored still counts: one failure marks the verdict for good, and the check
    // goes on to report the rest.
    bool Expect(bool condition, const char* what) {
        if (!condition) {
            std::printf("  %s: expected %s\n", check_, what);
            failed_ = true;
        }
        return condition;
    }
    bool Passed() const { return !failed_; }

private:
    const char* check_;
    bool failed_ = false;
};

// Spells a value that is not finite as notFinite, or as nan or inf when that is null; the sign of
// an infinity is not written.
void FloatText(char* text, size_t capacity, float value, const char* notFinite) {
    // NaN is the one value unlike itself, and an infinity less itself is NaN, which is unlike 0.
    // Every finite value passes both tests.
    if (value != value || value - value != 0.0f) {
        std::snprintf(text, capacity, "%s",
                      notFinite != nullptr ? notFinite : (value != value ? "nan" : "inf"));
        return;
    }
    // Nine significant digits are enough to tell any two floats apart, so a difference of one bit
    // shows in the text.
    std::snprintf(text, capacity, "%.9g", static_cast<double>(value));
}

// strncat writes its terminator after the characters it counts, hence the 1 taken off. Text that
// does not fit is cut without notice, and the line must already be a terminated string.
void Append(char* line, const char* text) { std::strncat(line, text, kLineSize - 1 - std::strlen(line)); }

// The separator goes before every value but the first, so the caller writes whatever stands in
// front of the list. The longest number has 15 characters, as in -3.40282347e+38, well within the
// 32.
void AppendFloats(char* line, const float* values, int count, const char* separator, const char* notFinite) {
    char number[32];
    for (int index = 0; index < count; ++index) {
        Append(line, index != 0 ? separator : "");
        FloatText(number, sizeof(number), values[index], notFinite);
        Append(line, number);
    }
}

// The line of the development host's CSV for a frame.
void CsvRow(char* line, int frame, uint32_t timeMs, const CameraCall& camera) {
    // Starts the line afresh; everything after it is appended. Frame 2 begins as 2,66 and gets
    // nine numbers, three for each vector.
    std::snprintf(line, kLineSize, "%d,%u", frame, timeMs);
    const Vector3* vectors[3] = {&camera.eye, &camera.target, &camera.up};
    for (const Vector3* vector : vectors) {
        const float values[3] = {vector->x, vector->y, vector->z};
        Append(line, ",");
        AppendFloats(line, values, 3, ",", nullptr);
    }
}

// The line of the development host's JSON lines, with the attached models.
void JsonLine(char* line, int frame, uint32_t timeMs, const CameraCall& camera, const float* attached[2]) {
    std::snprintf(line, kLineSize, "{\"frame\": %d, \"time_ms\": %u, \"camera\": {", frame, timeMs);
    const char* names[3] = {"eye", "target", "up"};
    const Vector3* vectors[3] = {&camera.eye, &camera.target, &camera.up};
    for (int index = 0; index < 3; ++index) {
        const float values[3] = {vectors[index]->x, vectors[index]->y, vectors[index]->z};
        char heading[32];
        std::snprintf(heading, sizeof(heading), "%s\"%s\": [", index != 0 ? ", " : "", names[index]);
        Append(line, heading);
        AppendFloats(line, values, 3, ",", "null");
        Append(line, "]");
    }
    Append(line, "}, \"attached\": [");
    for (int entry = 0; entry < 2; ++entry) {
        Append(line, entry != 0 ? ", " : "");
        if (attached[entry] == nullptr) {
            Append(line, "null");
            continue;
        }
        Append(line, "[");
        AppendFloats(line, attached[entry], 16, ",", "null");
        Append(line, "]");
    }
    Append(line, "]}");
}

// Line `number` (from 1) of a file of the golden folder, without its line end.
bool GoldenLine(const char* fileName, int number, char* line) {
    char path[512];
    std::snprintf(path, sizeof(path), "%s/%s", goldenFolder, fileName);
    // Opened as binary and cut at the first CR or LF, so files with either kind of line end
    // compare the same.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("  cannot open %s\n", path);
        return false;
    }
    bool found = false;
    for (int index = 1; std::fgets(line, kLineSize, file) != nullptr; ++index) {
        if (index == number) {
            line[std::strcspn(line, "\r\n")] = '\0';
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

// Records the failure in the verdict itself, so callers may ignore the result. A missing line is
// reported apart from one that differs.
bool MatchesGolden(Verdict& verdict, const char* fileName, int number, const char* actual) {
    char expected[kLineSize];
    if (!verdict.Expect(GoldenLine(fileName, number, expected), "a golden line")) {
        return false;
    }
    if (std::strcmp(expected, actual) != 0) {
        std::printf("  line %d of %s differs\n    Linux: %s\n    here:  %s\n", number, fileName, expected,
                    actual);
        return verdict.Expect(false, "the digits of the Linux development host");
    }
    return true;
}

bool IsRaiseSite(const char* line) {
    const size_t fileLength = std::strlen(kRaiseSiteFile);
    if (std::strncmp(line, kRaiseSiteFile, fileLength) != 0 ||
        std::strncmp(line + fileLength, " line ", 6) != 0) {
        return false;
    }
    const char* digits = line + fileLength + 6;
    // Refuses an empty number and a leading zero; the loop after it then has only to find digits
    // up to the end.
    if (*digits < '1' || *digits > '9') {
        return false;
    }
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') {
            return false;
        }
    }
    return true;
}

// Tells the host's own exception, passed through the module unchanged, from one the module raised
// itself.
bool IsHostRefusal(const _EXS& raised) {
    return raised.code == kHostRefusalCode && std::strcmp(raised.text, kHostRefusalText) == 0;
}

// A rig that has passed Init, with its model, its character and a track from disk.
struct PlayingRig {
    HostModel* model = nullptr;
    EntityId character = {};
    Entity* rig = nullptr;
};

// The order matters: the rig must pass Init before it gets the message that binds it to the model
// and character, and the track comes last. True means that Init passed and both messages were
// sent, not that the track was accepted; the cases of refused tracks rely on that. On false,
// playing.rig may still hold a rig that needs destroying.
bool StartRig(Verdict& verdict, TestHost& host, PlayingRig& playing, const char* track) {
    playing.model = host.CreateModel();
    playing.character = host.CreateCharacter();
    playing.rig = host.CreateModuleEntity(kShotrigClassName);
    if (!verdict.Expect(playing.model != nullptr && playing.rig != nullptr, "a model and a rig")) {
        return false;
    }
    if (!verdict.Expect(playing.rig->Init(), "Init to answer true")) {
        return false;
    }
    TestMessage bind;
    // The order of the parameters is part of the message: the code, the followed model's id, then
    // the character's.
    bind.Integer(kBindMessageCode).Id(playing.model->Id).Id(playing.character);
    playing.rig->ProcessMessage(bind);
    TestMessage load;
    load.Integer(kLoadTrackMessageCode).Text(track);
    playing.rig->ProcessMessage(load);
    return true;
}

// The checks

bool CheckClassList(const char* check) {
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    ClassDescriptor* descriptor = host.classes;
    if (!verdict.Expect(descriptor != nullptr, "a class list")) {
        return false;
    }
    verdict.Expect(descriptor->next == nullptr, "one class in the list");
    verdict.Expect(
        descriptor->GetName() != nullptr && std::strcmp(descriptor->GetName(), kShotrigClassName) == 0,
        "GetName to give \"Shotrig\"");
    verdict.Expect(descriptor->hostWord == 0, "the host's word zero");
    verdict.Expect(!descriptor->ReservedQueryA() && !descriptor->ReservedQueryB(), "both queries false");
    verdict.Expect(descriptor->GetReferenceCount() == 0 && descriptor->referenceCount == 0,
                   "no reference yet");

    Entity* first = host.CreateModuleEntity(kShotrigClassName);
    if (!verdict.Expect(first != nullptr, "CreateInstance to make a rig")) {
        return false;
    }
    verdict.Expect(host.creatingObject == first, "EntityCreating with the new object");
    verdict.Expect(host.createdWords[0] == first->Id.words[4] && host.createdWords[1] == first->Id.words[3],
                   "EntityCreated with words 4 and 3 of the id");
    // These are the values for the first entity of a fresh host, so nothing may be created on this
    // host before the rig.
    verdict.Expect(first->Id.words[0] == 1 && first->Id.words[4] == 0x4001u, "the id NewEntityId gave");
    verdict.Expect(host.IsLive(first), "the rig in memory from Allocate");
    verdict.Expect(descriptor->GetReferenceCount() == 1, "one reference after CreateInstance");
    // Two rigs at once, so the count can be followed from 2 to 1 to 0 and the two ways of
    // destroying can each be tried on a rig of its own.
    Entity* second = host.CreateModuleEntity(kShotrigClassName);
    verdict.Expect(second != nullptr && second != first && descriptor->GetReferenceCount() == 2,
                   "a second rig and two references");
    // Releasing and clearing change the count alone. Both rigs are still in memory and are used
    // below.
    descriptor->ReleaseReference();
    verdict.Expect(descriptor->GetReferenceCount() == 1 && descriptor->referenceCount == 1,
                   "one reference after ReleaseReference");
    descriptor->ClearReferences();
    verdict.Expect(descriptor->GetReferenceCount() == 0, "no reference after ClearReferences");

    // Read before the destroy, because the rig's memory goes back to the host there.
    const uint32_t secondWord4 = second != nullptr ? second->Id.words[4] : 0;
    if (second != nullptr) {
        host.DestroyModuleEntity(second);
    }
    verdict.Expect(host.destroyedCount == 1 && host.destroyedWord4 == secondWord4,
                   "EntityDestroyed with word 4 of the id");
    verdict.Expect(!host.IsLive(second), "the memory back through Free");
    // Without bit 0 the memory stays the host's.
    first->Destroy(0);
    verdict.Expect(host.destroyedCount == 2 && host.IsLive(first),
                   "Destroy(0) to sign off and keep the memory");
    // Destroy(0) left the block with the host, so it is returned by hand. Two blocks were
    // allocated, one was freed by the module and one here, which leaves none.
    host.core.Free(first);
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    // The descriptor is the module's own object, never a block of the host's: destroyed with
    // bit 0 it hands the host's Free nothing.
    descriptor->Destroy(1);
    verdict.Expect(host.badFrees == 0, "no Free of the module's own descriptor");
    return verdict.Passed();
}

// One service the host withholds and the text the module must then raise. CheckMissingService gets
// the index of its row from kChecks.
struct MissingServiceCase {
    const char* check;
    const char* service;
    const char* text;
};

const MissingServiceCase kMissingServiceCases[] = {
    {"init_without_dx8render", kRenderServiceName, kNoRenderServiceMessage},
    {"init_without_coll", kCollideServiceName, kNoCollideServiceMessage},
};

// What a host's handlers saw of a raise of Init: its typed handler, written as `Handler`,
// or only the catch-all.
struct Caught {
    bool typed = false;
    bool untyped = false;
    _EXS raised = {};
};

// Handler is the whole catch declaration, reference and const included, so each instance holds a
// handler of that exact form and tests whether the raise's type information matches it.
template <typename Handler>
Caught InitCaughtAs(Entity* rig) {
    Caught caught;
    try {
        rig->Init();
    } catch (Handler raised) {
        caught.typed = true;
        // Copied out because the exception object ends with the handler, while the caller checks
        // its text and code later.
        std::memcpy(&caught.raised, &raised, sizeof(_EXS));
    } catch (...) {
        caught.untyped = true;
    }
    return caught;
}

struct CatchForm {
    const char* written;
    Caught (*raise)(Entity* rig);
};

const CatchForm kCatchForms[] = {
    {"catch (_EXS&)", InitCaughtAs<_EXS&>},
    {"catch (const _EXS&)", InitCaughtAs<const _EXS&>},
    {"catch (_EXS)", InitCaughtAs<_EXS>},
};

bool CheckMissingService(const char* check, int row) {
    const MissingServiceCase& row_ = kMissingServiceCases[row];
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    // Withheld after the module has loaded and before any rig runs Init, where the service is
    // asked for.
    host.missingServices[0] = row_.service;
    for (const CatchForm& form : kCatchForms) {
        // One host serves all three forms, so the counts start again for each. The -1 stands for
        // no raise seen, since 0 is the value expected below.
        host.traceCount = 0;
        host.raisedCount = 0;
        host.raisedAtTrace = -1;
        Entity* rig = host.CreateModuleEntity(kShotrigClassName);
        if (!verdict.Expect(rig != nullptr, "a rig")) {
            return false;
        }
        const Caught caught = form.raise(rig);
        // Names the form of catch that failed, as the expectation after it reads the same for all
        // three.
        if (!caught.typed) {
            std::printf("  %s: %s missed the raise%s\n", check, form.written,
                        caught.untyped ? "; only catch (...) saw it" : "");
        }
        verdict.Expect(caught.typed, "_EXS caught by the host's typed handler");
        verdict.Expect(std::strcmp(caught.raised.text, row_.text) == 0 && caught.raised.text[0] == '"',
                       "the raise's text, quoted");
        verdict.Expect(caught.raised.code == 0, "code 0");
        // The second value is the number of trace lines the host had at the time of the raise; 0
        // means the host heard of it before the first line.
        verdict.Expect(host.raisedCount == 1 && host.raisedAtTrace == 0,
                       "ExceptionRaised once, before the trace");
        verdict.Expect(host.traceCount == 3, "three trace lines");
        verdict.Expect(std::strcmp(host.traces[0], kRaiseHeading) == 0, "the heading line first");
        verdict.Expect(IsRaiseSite(host.traces[1]), "the raise site \"shotrig/shotrig.cpp line N\" second");
        verdict.Expect(std::strcmp(host.traces[2], row_.text) == 0, "the message line third");
        // A rig whose Init raised must still be destroyable, and must leave no block behind.
        host.DestroyModuleEntity(rig);
        verdict.Expect(host.LiveBlocks() == 0, "the raised rig destroyed");
    }

    // The raise left the host working: another rig runs its whole life.
    host.missingServices[0] = nullptr;
    Entity* next = host.CreateModuleEntity(kShotrigClassName);
    if (!verdict.Expect(next != nullptr, "another rig")) {
        return false;
    }
    // A raise counts as a failed Init here instead of ending the program, so the rig is still
    // destroyed and the ledger still checked.
    bool initialised = false;
    try {
        initialised = next->Init();
    } catch (_EXS&) {
        initialised = false;
    }
    verdict.Expect(initialised, "Init of the next rig to answer true");
    // Exactly one member, so the three rigs that raised have left none of their own in the layers.
    verdict.Expect(host.memberCount == 1 && std::strcmp(host.members[0].layer, kExecuteLayerName) == 0 &&
                       host.members[0].id == next->Id && host.members[0].priority == kShotrigExecutePriority,
                   "the next rig in \"execute\" at priority 2");
    host.DestroyModuleEntity(next);
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    return verdict.Passed();
}

struct HostFaultCase {
    const char* check;
    HostFault fault;
};

// The first row fails while a rig is made, the others while one is destroyed, which is why
// CheckHostFault takes two paths.
const HostFaultCase kHostFaultCases[] = {
    {"allocate_throws_in_create_instance", HostFault::kAllocate},
    {"free_throws_in_destroy", HostFault::kFreeOfObject},
    {"entity_destroyed_throws_in_destroy", HostFault::kEntityDestroyed},
    {"free_service_throws_in_destroy", HostFault::kFreeService},
};

bool CheckHostFault(const char* check, int row) {
    const HostFaultCase& row_ = kHostFaultCases[row];
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    bool caught = false;
    if (row_.fault == HostFault::kAllocate) {
        // Set after the load, so the first allocation to meet the fault is the one for the rig.
        host.fault = row_.fault;
        try {
            host.CreateModuleEntity(kShotrigClassName);
        } catch (_EXS& raised) {
            caught = IsHostRefusal(raised);
        }
        verdict.Expect(caught, "the host's own _EXS back from CreateInstance");
        // The failed creation must leave no entity registered and no block behind.
        verdict.Expect(host.entityCount == 0 && host.LiveBlocks() == 0, "no rig and nothing allocated");
        return verdict.Passed();
    }
    // A rig with a track, so its destroy returns two blocks and a service.
    PlayingRig playing;
    if (!StartRig(verdict, host, playing, "orbit")) {
        return false;
    }
    // Fixes the starting point: two blocks are out before the fault, so a balance of zero
    // afterwards means that both came back.
    verdict.Expect(host.LiveBlocks() == 2, "the rig and its keys allocated");
    // Armed only now, since StartRig uses the same host and must succeed. The rig's block is named
    // so that the host can tell its Free from the one for the keys.
    host.fault = row_.fault;
    host.faultBlock = playing.rig;
    try {
        host.DestroyModuleEntity(playing.rig);
    } catch (_EXS& raised) {
        caught = IsHostRefusal(raised);
    }
    verdict.Expect(caught, "the host's own _EXS back from destroy");
    verdict.Expect(host.badFrees == 0, "nothing freed twice");
    // The exception must reach the host, and yet the rest of the teardown must be done: a destroy
    // that stopped at the failing call would leave a block out or the sign-off missing.
    verdict.Expect(host.LiveBlocks() == 0, "a balanced ledger");
    verdict.Expect(host.destroyedCount == 1, "EntityDestroyed once");
    return verdict.Passed();
}

bool CheckKnownRows(const char* check, int) {
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    PlayingRig playing;
    if (!StartRig(verdict, host, playing, "orbit")) {
        return false;
    }
    // Checked before the first frame, so the load message alone has read the track and closed it
    // again.
    verdict.Expect(host.files.openCount == 1 && host.files.closeCount == 1,
                   "the track opened and closed once");
    char row[kLineSize];
    for (int frame = 1; frame <= 3; ++frame) {
        host.RunFrame(kFrameMs);
        // The count runs on from frame to frame, so it equals the frame's number only if every
        // frame so far gave one camera. The loop is left by break, not return, so that the rig is
        // still destroyed.
        if (!verdict.Expect(host.render.callCount == frame, "a camera every frame")) {
            break;
        }
        CsvRow(row, frame, kFrameMs * static_cast<uint32_t>(frame), host.render.last);
        std::printf("  %s\n", row);
        // Line 1 is the header.
        MatchesGolden(verdict, "orbit_3_frames.csv", frame + 1, row);
    }
    host.DestroyModuleEntity(playing.rig);
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    return verdict.Passed();
}

bool CheckReadGivesCountWord(const char* check, int) {
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    PlayingRig playing;
    if (!StartRig(verdict, host, playing, "orbit")) {
        return false;
    }
    // The track was read inside StartRig, so the count is complete without playing a frame.
    verdict.Expect(host.files.readsWithoutCount == 0,
                   "ReadFile given a bytes-read word, as Windows requires");
    host.DestroyModuleEntity(playing.rig);
    return verdict.Passed();
}

// tests/msvc_host/attach_scene.json, as the host builds it. The fourth column of each
// locator row is NaN: it must not reach the placement.
void BuildAttachScene(HostModel& model) {
    // Rows of four with the move in elements 12 to 14. The rotations are built from 0.6 and 0.8 or
    // 0.28 and 0.96, whose squares add up to 1, so the rows keep unit length.
    const float world[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 2.5f, 0.25f, -1.75f, 1};
    const float bones[2][16] = {
        {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0, 0.1f, 1.3f, 0.05f, 1},
        {0.6f, 0, 0.8f, 0, 0, 1, 0, 0, -0.8f, 0, 0.6f, 0, -0.2f, 1.45f, 0.3f, 1}};
    const float fall[16] = {0.96f, 0.28f, 0, 0, -0.28f, 0.96f, 0, 0, 0, 0, 1, 0, 0.3f, 0.9f, 0.1f, 1};
    const float sabel[16] = {1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0.05f, -0.1f, 0.5f, 1};
    std::memcpy(model.worldMatrix, world, sizeof(world));
    std::memcpy(model.animation.bones, bones, sizeof(bones));
    model.geometry.locatorCount = 2;
    model.geometry.locatorNames[0] = kFallLocatorName;
    // The bones are crossed on purpose of the test: the first locator rides bone 1 and the second
    // bone 0, so taking a locator's index for its bone gives other numbers.
    model.geometry.locatorBones[0] = 1;
    std::memcpy(model.geometry.locatorMatrices[0], fall, sizeof(fall));
    model.geometry.locatorNames[1] = kSabelLocatorName;
    model.geometry.locatorBones[1] = 0;
    std::memcpy(model.geometry.locatorMatrices[1], sabel, sizeof(sabel));
    // Runs after the copies, which would otherwise overwrite the NaN. It fills elements 3, 7, 11
    // and 15 of every slot, the unused ones included.
    for (float(&locator)[16] : model.geometry.locatorMatrices) {
        for (int row = 0; row < 4; ++row) {
            locator[4 * row + 3] = std::numeric_limits<float>::quiet_NaN();
        }
    }
}

bool CheckRealizeAttached(const char* check, int) {
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    PlayingRig playing;
    if (!StartRig(verdict, host, playing, "orbit")) {
        return false;
    }
    BuildAttachScene(*playing.model);
    // Init puts the rig in the execute layer only. Without this membership the frames would not
    // reach its Realize, and the attached models would not be placed.
    host.AddMember(kRealizeLayerName, playing.rig->Id, kShotrigExecutePriority);
    char line[kLineSize];
    for (int frame = 1; frame <= 2; ++frame) {
        host.RunFrame(kFrameMs);
        // The module's two models are the host's models made after the followed one.
        const float* attached[2] = {nullptr, nullptr};
        int entry = 0;
        // Takes the first two models that are not the followed one, in the order of the host's
        // list, so the order of creation decides which is entry 0 and which is entry 1.
        for (int index = 0; index < host.entityCount && entry < 2; ++index) {
            HostModel* model = host.entities[index].model;
            if (model != nullptr && model != playing.model) {
                attached[entry++] = model->worldMatrix;
            }
        }
        // With fewer than two the missing entries stay null and are written as null, so the line
        // can still be printed and compared.
        verdict.Expect(entry == 2, "two attached models");
        JsonLine(line, frame, kFrameMs * static_cast<uint32_t>(frame), host.render.last, attached);
        std::printf("  %s\n", line);
        MatchesGolden(verdict, "attach_scene.jsonl", frame, line);
    }
    host.DestroyModuleEntity(playing.rig);
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    return verdict.Passed();
}

// A host whose own default convention is stdcall reaches the entry through the header's type.
bool CheckStdcallDefaultHost(const char* check, int) {
    Verdict verdict(check);
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    // A second call of the entry on a module already loaded, with the same core and system. It
    // must give back the list that Load got.
    const StdcallHostCall call = CallEntryWithStdcallDefault(host.entryAddress, &host.core, &host.system);
    if (call.stackDrift != 0) {
        std::printf("  the stack pointer moved by %d bytes across the call\n",
                    static_cast<int>(call.stackDrift));
    }
    // If the two sides disagreed, the two pointer arguments would be popped twice or not at all,
    // which on 32-bit x86 moves the stack pointer by 8 bytes.
    verdict.Expect(call.stackDrift == 0, "the caller and DMAInterface to agree on who pops the arguments");
    verdict.Expect(call.classes == host.classes, "the same class list as the first call");
    // The pointers that call stored serve a rig's whole life.
    Entity* rig = host.CreateModuleEntity(kShotrigClassName);
    if (!verdict.Expect(rig != nullptr, "a rig")) {
        return false;
    }
    verdict.Expect(rig->Init(), "Init to answer true");
    host.DestroyModuleEntity(rig);
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    return verdict.Passed();
}

// Tracks played as a game with a trapping FPU plays them.

constexpr int kTrapFrames = 40;
// The size of the key array in every case. A case with more keys needs this raised first.
constexpr int kMostCaseKeys = 3;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct TrackCase {
    const char* check;
    // A sample of resource/animation/, or null for the keys below.
    const char* sample;
    // Slots past keyCount are zero and are not played, because PlayTrack sizes the track by
    // keyCount.
    CameraKey keys[kMostCaseKeys];
    int keyCount;
    // Chooses the expectation: a camera in every frame, or none at all.
    bool finite;
};

// At the bound, 1.7e38 less -1.7e38 is 3.4e38, just under the largest float of about 3.4028e38. In
// the cases that are not finite, a good key follows the bad one, so a module that only skipped the
// bad key would still give cameras and fail.
const TrackCase kTrackCases[] = {
    {"unmasked_fpu_orbit", "orbit", {}, 0, true},
    {"unmasked_fpu_close_orbit", "close_orbit", {}, 0, true},
    {"unmasked_fpu_dolly", "dolly", {}, 0, true},
    {"unmasked_fpu_repeated_keys",
     nullptr,
     {{1, 2, 3, 0.5f, -2.5f, 0.25f}, {1, 2, 3, 0.5f, -2.5f, 0.25f}, {1, 2, 3, 0.5f, -2.5f, 0.25f}},
     3,
     true},
    {"unmasked_fpu_one_key", nullptr, {{1, 2, 3, 0.5f, -2.5f, 0.25f}}, 1, true},
    // The largest values the blend takes: one angle less the next stays a float.
    {"unmasked_fpu_angles_at_the_bound",
     nullptr,
     {{1, 2, 3, 1.7e38f, -1.7e38f, 1.7e38f}, {1, 2, 3, -1.7e38f, 1.7e38f, -1.7e38f}},
     2,
     true},
    {"unmasked_fpu_nan_position",
     nullptr,
     {{1, 2, 3, 0, 0, 0}, {1, kNan, 3, 0, 0, 0}, {4, 5, 6, 0, 0, 0}},
     3,
     false},
    {"unmasked_fpu_infinite_angle",
     nullptr,
     {{1, 2, 3, 0.1f, 0.2f, 0}, {1, 2, 3, 0.1f, kInf, 0}, {1, 2, 3, 0.3f, 0.4f, 0}},
     3,
     false},
    {"unmasked_fpu_infinite_position", nullptr, {{-kInf, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}}, 2, false},
};

struct PlayedFrames {
    // The running total of camera calls after each frame. In a frame without a call the camera
    // stored beside it is the one from before, so only this count tells whether it is new.
    int calls[kTrapFrames];
    CameraCall cameras[kTrapFrames];
    int nonFiniteCalls;
};

// The rig's whole life, from Init to destroy.
bool PlayRig(Verdict& verdict, TestHost& host, const char* track, PlayedFrames& played) {
    PlayingRig playing;
    const bool started = StartRig(verdict, host, playing, track);
    // Skipped as a whole when the start failed, in which case the arrays keep the caller's zeros.
    for (int frame = 0; started && frame < kTrapFrames; ++frame) {
        host.RunFrame(kFrameMs);
        played.calls[frame] = host.render.callCount;
        played.cameras[frame] = host.render.last;
    }
    // Destroys the rig after a failed start too, as StartRig can fail with one already made;
    // otherwise the caller's ledger would not balance.
    if (playing.rig != nullptr) {
        host.DestroyModuleEntity(playing.rig);
    }
    return started;
}

// The track played with the FPU as the process found it, or unmasked.
bool PlayTrack(Verdict& verdict, const TrackCase& track, bool unmask, PlayedFrames& played) {
    TestHost host;
    if (!verdict.Expect(host.Load(modulePath), "the module to load")) {
        return false;
    }
    MemoryTrack memory;
    // Points into the case table without copying, and memory stays in scope for the whole play.
    memory.bytes = track.keys;
    memory.size = static_cast<uint32_t>(track.keyCount) * kCameraKeySize;
    // Replaces the file service after the load and before the rig asks for its track. A case with
    // a sample keeps the host's own files.
    if (track.sample == nullptr) {
        host.core.fileService = &memory;
    }
    const char* name = track.sample != nullptr ? track.sample : "memory";
    const FloatingPointWords before = CurrentFloatingPointWords();
    // Without unmasking the module must leave the words as they were; with it, as the unmasked
    // words. The same comparison below serves both.
    FloatingPointWords expected = before;
    FloatingPointWords during = before;
    bool started = false;
    if (unmask) {
        // Only the module and the host's bookkeeping run while the words are unmasked.
        UnmaskedFloatingPoint trapping;
        expected = trapping.unmasked();
        started = PlayRig(verdict, host, name, played);
        // Read inside the block, since the end of trapping's life puts the old settings back and
        // would hide a change made by the module.
        during = CurrentFloatingPointWords();
    } else {
        started = PlayRig(verdict, host, name, played);
        during = CurrentFloatingPointWords();
    }
    played.nonFiniteCalls = host.render.nonFiniteCalls;
    // The exception flags are masked out of MXCSR because ordinary arithmetic sets them, for
    // instance on an inexact result; only the settings are compared.
    verdict.Expect(during.x87Control == expected.x87Control &&
                       (during.mxcsr & ~kSseFlags) == (expected.mxcsr & ~kSseFlags),
                   "the module to leave the x87 control word and MXCSR as the host set them");
    const FloatingPointWords after = CurrentFloatingPointWords();
    // The exception flags are sticky: the arithmetic sets them at any setting.
    verdict.Expect(
        after.x87Control == before.x87Control && (after.mxcsr & ~kSseFlags) == (before.mxcsr & ~kSseFlags),
        "the host's settings restored afterwards");
    verdict.Expect(host.LiveBlocks() == 0 && host.badFrees == 0, "a balanced ledger");
    return started;
}

bool CheckTrackUnderTraps(const char* check, int row) {
    const TrackCase& track = kTrackCases[row];
    Verdict verdict(check);
    ReportFloatingPointTraps();
    // Zeroed, so that frames which were not played hold the same bytes in both.
    PlayedFrames atDefault = {};
    PlayedFrames unmasked = {};
    // The default settings go first: if that play cannot start, the one with traps is not tried.
    if (!PlayTrack(verdict, track, false, atDefault) || !PlayTrack(verdict, track, true, unmasked)) {
        return false;
    }
    const int last = kTrapFrames - 1;
    if (track.finite) {
        // The totals run on, so the last one is enough: 40 frames must end at 40 calls.
        verdict.Expect(atDefault.calls[last] == kTrapFrames && unmasked.calls[last] == kTrapFrames,
                       "a camera every frame");
        // Compared as bytes, so even a zero of the other sign counts as a difference. A module
        // that avoided the traps by calculating in another way would show here.
        verdict.Expect(std::memcmp(atDefault.cameras, unmasked.cameras, sizeof(unmasked.cameras)) == 0,
                       "the cameras of the default settings, bit for bit, with the exceptions unmasked");
    } else {
        verdict.Expect(atDefault.calls[last] == 0 && unmasked.calls[last] == 0,
                       "no camera: a track with a non-finite value loads nothing");
    }
    verdict.Expect(atDefault.nonFiniteCalls == 0 && unmasked.nonFiniteCalls == 0,
                   "SetCamera never given NaN or an infinity");
    return verdict.Passed();
}

struct Check {
    const char* name;
    bool (*run)(const char* name, int row);
    // The index into the case table the check reads; 0 for checks that have no table.
    int row;
};

// CheckClassList takes the name alone; this gives it the signature the table needs.
bool RunClassList(const char* name, int) { return CheckClassList(name); }

// Run in this order. The names come from the case tables, but each row is listed by hand: a case
// added to a table does not run until it has an entry here with its own index.
const Check kChecks[] = {
    {"class_list", RunClassList, 0},
    {kMissingServiceCases[0].check, CheckMissingService, 0},
    {kMissingServiceCases[1].check, CheckMissingService, 1},
    {kHostFaultCases[0].check, CheckHostFault, 0},
    {kHostFaultCases[1].check, CheckHostFault, 1},
    {kHostFaultCases[2].check, CheckHostFault, 2},
    {kHostFaultCases[3].check, CheckHostFault, 3},
    {"play_known_rows", CheckKnownRows, 0},
    {"read_gives_bytes_read_word", CheckReadGivesCountWord, 0},
    {"realize_attached", CheckRealizeAttached, 0},
    {"stdcall_default_host", CheckStdcallDefaultHost, 0},
    {kTrackCases[0].check, CheckTrackUnderTraps, 0},
    {kTrackCases[1].check, CheckTrackUnderTraps, 1},
    {kTrackCases[2].check, CheckTrackUnderTraps, 2},
    {kTrackCases[3].check, CheckTrackUnderTraps, 3},
    {kTrackCases[4].check, CheckTrackUnderTraps, 4},
    {kTrackCases[5].check, CheckTrackUnderTraps, 5},
    {kTrackCases[6].check, CheckTrackUnderTraps, 6},
    {kTrackCases[7].check, CheckTrackUnderTraps, 7},
    {kTrackCases[8].check, CheckTrackUnderTraps, 8},
};

void Usage(FILE* stream) {
    std::fprintf(stream,
                 "Usage: msvc_host MODULE GOLDEN_FOLDER [CHECK...]\n"
                 "       msvc_host --list\n"
                 "Loads MODULE (shotrig.dll) and runs the named checks, or all of them, from a host\n"
                 "built in Microsoft's C++ ABI. Run it in the folder that holds resource/animation/.\n"
                 "Exit 0 every check passed, 1 a check failed, 2 bad arguments.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Help and the list are handled before the count of arguments is tested, because they come
    // without a module and a golden folder.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Check& check : kChecks) {
            std::printf("%s\n", check.name);
        }
        return 0;
    }
    if (argc < 3) {
        Usage(stderr);
        return 2;
    }
    modulePath = argv[1];
    goldenFolder = argv[2];
    // Every name is looked up before the first check runs, so a mistyped one ends with status 2
    // and no partial results.
    for (int arg = 3; arg < argc; ++arg) {
        bool known = false;
        for (const Check& check : kChecks) {
            known = known || std::strcmp(check.name, argv[arg]) == 0;
        }
        if (!known) {
            std::fprintf(stderr, "msvc_host: no check named %s (--list names them)\n", argv[arg]);
            return 2;
        }
    }
    bool allPassed = true;
    for (const Check& check : kChecks) {
        // With no names given argc is 3 and every check runs. Named checks run in the order of the
        // table, and one named twice runs once.
        bool selected = argc == 3;
        for (int arg = 3; arg < argc; ++arg) {
            selected = selected || std::strcmp(check.name, argv[arg]) == 0;
        }
        if (!selected) {
            continue;
        }
        std::printf("RUN  %s\n", check.name);
        // Flushed before the check starts, so that if the module brings the process down the last
        // line still names the check that was running.
        std::fflush(stdout);
        const bool passed = check.run(check.name, check.row);
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", check.name);
        std::fflush(stdout);
        // The check has already run by this point, so an earlier failure does not keep later ones
        // from running.
        allPassed = allPassed && passed;
    }
    return allPassed ? 0 : 1;
}
