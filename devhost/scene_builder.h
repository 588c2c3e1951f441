// Sets a scene up in a development host whose module is connected: the followed model with its
// world matrix, skeleton and locators, the character with its action, and rigs bound to both.
// shotrig-play, the tests, the benchmarks and the fuzzers all build their scenes here.
#pragma once

#include <string>

#include "host/entity.h"
#include "records/scene.h"

namespace devhost {

class DevHost;

// False with a message that names the key when locators name bones the skeleton does not have,
// or when the model's motion could not be played (scenes made in code: the reader refuses the same).
bool CheckScene(const records::Scene& scene, std::string* error);

class SceneBuilder {
public:
    SceneBuilder(DevHost& host, const records::Scene& scene) : host_(host), scene_(scene) {}

    // The followed model and the character; false with `error` when the host could not make them.
    bool MakeModelAndCharacter(std::string* error);
    // A rig playing `track`: created, initialised, bound to the model and the character, and put
    // into the layer "realize" when the scene realizes. A fatal raise of Init goes on to the
    // caller as _EXS. False with `error` when the host could not create the class.
    bool AddRig(const std::string& track, EntityId* rig, std::string* error);
    bool AddRig(EntityId* rig, std::string* error) { return AddRig(scene_.track, rig, error); }

    const EntityId& model() const { return model_; }
    const EntityId& character() const { return character_; }

private:
    DevHost& host_;
    const records::Scene& scene_;
    EntityId model_;
    EntityId character_;
};

}  // namespace devhost
