// The camera rig entity and its class descriptor.
#pragma once

#include <cstdint>

#include "common_h/entity.h"
#include "host/services.h"
#include "module/class_descriptor_base.h"
#include "rules/camera_key.h"
#include "rules/matrix.h"
#include "rules/shotrig_api.h"

class Shotrig : public EntityBase {
public:
    Shotrig();

    void Destroy(uint32_t flags) override;
    // Obtains "dx8render" and "coll" and enters the layer "execute"; raises _EXS without them.
    bool Init() override;
    // Advances the clock and places the camera along the track, in the model's frame.
    void Execute(uint32_t elapsedMs) override;
    // Keeps the module's two attached models on the locators "fall" and "sabel".
    void Realize(uint32_t elapsedMs) override;
    // 0: bind the model and the character; 1: load a track by name; anything else is ignored.
    uint32_t ProcessMessage(Message& message) override;

    // Replaces the track with "resource\animation\" + name + ".cam". A name that would leave
    // the track folder, or that is longer than 232 characters, loads nothing.
    void LoadTrack(const char* name);

    // Public on purpose: the rig's operations live in several files of the module, and the
    // module's internal tests and bench set and read them. The host never does: it reaches a rig
    // through the calls above and its messages only, so no layout here is the host's.
    RenderService* renderService;
    CollideService* collideService;
    Vector3 cameraPosition;
    Vector3 cameraAngles;
    EntityId modelId;
    EntityId characterId;
    // Seconds; kept within one pass of the track so that it never loses precision.
    float playTime;
    // Zero whenever `keys` is null: playback reads neither then, so no host call shows it.
    int32_t keyCount;
    CameraKey* keys;

protected:
    ~Shotrig() noexcept(false);
};

class ShotrigDescriptor : public ClassDescriptorBase {
public:
    const char* GetName() override;
    Entity* CreateInstance() override;
};
