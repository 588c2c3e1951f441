// The development host's render service "dx8render": it records every camera it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "host/services.h"

namespace devhost {

struct CameraCall {
    uint64_t frame;
    Vector3 eye;
    Vector3 target;
    Vector3 up;
};

class RecordingRenderService : public RenderService {
public:
    bool SetCamera(Vector3 eye, Vector3 target, Vector3 up) override {
        calls.push_back(CameraCall{frame, eye, target, up});
        return true;
    }
    // The frame the host is running; stamped on each call.
    uint64_t frame = 0;
    std::vector<CameraCall> calls;
};

// "coll" and "geometry": the module holds them and calls nothing.
class NullCollideService : public CollideService {};
class NullGeometryService : public GeometryService {};

}  // namespace devhost
