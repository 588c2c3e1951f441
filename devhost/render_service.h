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
        last = CameraCall{frame, eye, target, up};
        ++count;
        if (keepAll) {
            calls.push_back(last);
        }
        return true;
    }
    // The frame the host is running; stamped on each call.
    uint64_t frame = 0;
    // Off: only the last call and the count are kept, and a frame allocates nothing.
    bool keepAll = true;
    CameraCall last{};
    uint64_t count = 0;
    std::vector<CameraCall> calls;
};

// "coll" and "geometry": the module holds them and calls nothing.
class NullCollideService : public CollideService {};
class NullGeometryService : public GeometryService {};

}  // namespace devhost
