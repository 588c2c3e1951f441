#include "devhost/play.h"

#include <cmath>
#include <cstdio>

#include "devhost/dev_host.h"
#include "host/host_names.h"
#include "shotrig/shotrig_api.h"

namespace devhost {

namespace {

// The rig joins "realize" at the priority it has in "execute".
constexpr uint32_t kRigRealizePriority = kShotrigExecutePriority;

}  // namespace

std::string FloatText(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

std::string CsvHeader() {
    return "frame,time_ms,eye_x,eye_y,eye_z,target_x,target_y,target_z,up_x,up_y,up_z";
}

std::string CsvRow(const FrameRecord& frame) {
    std::string row = std::to_string(frame.frame) + "," + std::to_string(frame.timeMs);
    for (int vector = 0; vector < 3; ++vector) {
        const Vector3* value = frame.camera ? &(*frame.camera)[static_cast<size_t>(vector)] : nullptr;
        for (float component : {value ? value->x : 0.0f, value ? value->y : 0.0f, value ? value->z : 0.0f}) {
            row += ",";
            if (value != nullptr) {
                row += FloatText(component);
            }
        }
    }
    return row;
}

namespace {

// JSON has no NaN or infinity; those read back as null.
std::string JsonFloat(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

std::string JsonVector(const Vector3& value) {
    return "[" + JsonFloat(value.x) + "," + JsonFloat(value.y) + "," + JsonFloat(value.z) + "]";
}

}  // namespace

std::string JsonLine(const FrameRecord& frame, bool withAttached) {
    std::string line = "{\"frame\": " + std::to_string(frame.frame) +
                       ", \"time_ms\": " + std::to_string(frame.timeMs) + ", \"camera\": ";
    if (frame.camera) {
        line += "{\"eye\": " + JsonVector((*frame.camera)[0]) +
                ", \"target\": " + JsonVector((*frame.camera)[1]) +
                ", \"up\": " + JsonVector((*frame.camera)[2]) + "}";
    } else {
        line += "null";
    }
    if (withAttached) {
        line += ", \"attached\": [";
        for (int entry = 0; entry < 2; ++entry) {
            line += entry != 0 ? ", " : "";
            if (!frame.attached[entry]) {
                line += "null";
                continue;
            }
            line += "[";
            for (size_t index = 0; index < 16; ++index) {
                line += (index != 0 ? "," : "") + JsonFloat((*frame.attached[entry])[index]);
            }
            line += "]";
        }
        line += "]";
    }
    return line + "}";
}

PlayResult PlayScene(const Scene& scene, const PlayOptions& options) {
    PlayResult result;
    std::string problem;
    if (!CheckScene(scene, &problem)) {
        result.status = 2;
        result.message = problem;
        return result;
    }
    {
        DevHost host(options.resourceRoot);
        host.SetTraceEcho(options.echoTrace);
        for (const auto& service : scene.services) {
            host.SetServiceMissing(service.first, !service.second);
        }
        for (const std::string& missing : options.missingServices) {
            host.SetServiceMissing(missing, true);
        }
        host.ledger().FailAllocationNumber(options.failAllocation);
        host.files().SetReadLimit(options.readLimit);
        if (!host.LoadModule(options.modulePath, &problem)) {
            result.status = 1;
            result.message = problem;
            return result;
        }

        EntityId model, character, rig;
        if (!host.CreateEntity(&model, kModelClassName) ||
            !host.CreateEntity(&character, kCharacterClassName)) {
            result.status = 1;
            result.message = "the host could not create the scene's model and character";
            host.DestroyAllEntities();
            return result;
        }
        HostModel* followed = host.Model(model);
        std::copy(scene.world.begin(), scene.world.end(), followed->worldMatrix);
        std::vector<std::vector<float>> bones;
        for (const Matrix16& bone : scene.bones) {
            bones.emplace_back(bone.begin(), bone.end());
        }
        followed->SetBones(bones);
        for (const SceneLocator& locator : scene.locators) {
            Locator placed;
            placed.name = locator.name;
            placed.bone = locator.bone;
            std::copy(locator.local.begin(), locator.local.end(), placed.local);
            followed->geometry.locators.push_back(placed);
        }
        if (scene.actType) {
            host.AttributesOf(character).Set(kActionTypePath, *scene.actType);
        }

        bool played = false;
        if (!host.CreateEntity(&rig, kShotrigClassName)) {
            result.status = 1;
            result.message =
                "the host could not create a \"Shotrig\": the module offers no such class, or its allocation "
                "failed";
        } else {
            try {
                host.EntityObject(rig)->Init();
                played = true;
            } catch (const _EXS& raised) {
                result.status = 1;
                result.message = std::string("fatal: ") + raised.text;
            }
        }
        if (played) {
            HostMessage bind;
            bind.Integer(kBindMessageCode).Id(model).Id(character);
            host.Send(rig, bind);
            HostMessage load;
            load.Integer(kLoadTrackMessageCode).Text(scene.track);
            host.Send(rig, load);
            if (scene.realize) {
                host.AddToLayer(kRealizeLayerName, rig, kRigRealizePriority);
            }
            result.frames.reserve(scene.frames);
            for (uint32_t frame = 0; frame < scene.frames; ++frame) {
                const size_t before = host.render().calls.size();
                host.RunFrame(scene.frameMs);
                FrameRecord record;
                record.frame = host.frame();
                record.timeMs = host.clockMs();
                if (host.render().calls.size() > before) {
                    const CameraCall& call = host.render().calls.back();
                    record.camera = std::array<Vector3, 3>{call.eye, call.target, call.up};
                }
                if (scene.realize) {
                    // The module's two models are the host's models made after the followed one.
                    std::vector<EntityId> models = host.EntitiesOfClass(kModelClassName);
                    size_t entry = 0;
                    for (const EntityId& id : models) {
                        if (id == model || entry >= 2) {
                            continue;
                        }
                        Matrix16 world;
                        std::copy(host.Model(id)->worldMatrix, host.Model(id)->worldMatrix + 16,
                                  world.begin());
                        record.attached[entry++] = world;
                    }
                }
                result.frames.push_back(record);
                // The recording is read frame by frame; keep it from growing over long runs.
                host.render().calls.clear();
            }
        }
        host.DestroyAllEntities();
        host.render().calls.clear();
        result.trace = host.traceLines();
        if (host.ledger().LiveCount() != 0) {
            for (const LiveBlock& block : host.ledger().LiveBlocks()) {
                result.liveBlocks.push_back(std::to_string(block.size) + " bytes from " + block.sourceFile +
                                            ":" + std::to_string(block.sourceLine));
            }
            if (result.status == 0) {
                result.status = 1;
                result.message = "allocation ledger not empty at shutdown";
            }
        }
    }
    return result;
}

}  // namespace devhost
