// The names the host knows its own things by: services, layers, its model class, the
// attributes and locators the module reads, and the message its models answer. Defined here
// once; the module and the development host both use these.
#pragma once

#include <cstdint>

// Services, asked for by name through EngineCore and SystemInterface.
constexpr char kRenderServiceName[] = "dx8render";
constexpr char kCollideServiceName[] = "coll";
constexpr char kGeometryServiceName[] = "geometry";

// Layers: the host calls Execute of the members of the first and Realize of the second.
constexpr char kExecuteLayerName[] = "execute";
constexpr char kRealizeLayerName[] = "realize";

// The host's model class, with a skeleton, locators and a world matrix.
constexpr char kModelClassName[] = "modelr";
// A model's locators the attached models stand on.
constexpr char kFallLocatorName[] = "fall";
constexpr char kSabelLocatorName[] = "sabel";
// The message a model answers: an integer and a text ("ls").
constexpr int32_t kModelLocatorMessageCode = 20500;
constexpr char kModelLocatorMessageFormat[] = "ls";

// Attributes: an entity's "Server" value, and a character's current action.
constexpr char kServerAttributeName[] = "Server";
constexpr char kActionTypePath[] = "act.type";
