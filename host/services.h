// The host services the module names.
#pragma once

#include <cstdint>

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// "dx8render": places the render camera.
class RenderService {
public:
    // Eye point, look-at point and up direction, in world units.
    virtual bool SetCamera(Vector3 eye, Vector3 target, Vector3 up) = 0;

protected:
    RenderService() = default;
    ~RenderService() = default;
};

// "coll" and "geometry": held, never called.
class CollideService {
protected:
    CollideService() = default;
    ~CollideService() = default;
};

class GeometryService {
protected:
    GeometryService() = default;
    ~GeometryService() = default;
};
