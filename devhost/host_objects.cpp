/*
 * Passes the module's calls on to the DevHost behind both objects, which does the work and holds
 * the counters. HostCore serves memory, services, entities, messages and layers, and replaces null
 * names with empty ones where a string is needed. HostSystem brackets the construction of an
 * entity: EntityCreating opens it, EntityCreated closes it with two words of the id, and
 * NewEntityId draws ids from the same DevHost.
 */
#include "devhost/host_objects.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "devhost/dev_host.h"
#include "host/host_names.h"

namespace devhost {

namespace {

// Formats in two passes, one to measure and one to write. A pass uses up its va_list, so the first
// works on a copy. A null format, an empty result and a formatting error all give an empty line.
std::string FormatLine(const char* format, va_list arguments) {
    if (format == nullptr) {
        return {};
    }
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    // One extra byte takes the zero that vsnprintf writes and is cut off afterwards: "abc"
    // measures 3, is written into 4 and is resized to 3.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), format, arguments);
    line.resize(static_cast<size_t>(length));
    return line;
}

}  // namespace

// The host's core object

void* HostCore::Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine) {
    return host_->ledger().Allocate(size, sourceFile, sourceLine);
}

void HostCore::Free(void* block) { host_->ledger().Free(block); }

// Counted before the lookup, so a request that finds no service counts too. A null name is counted
// under the empty name but looked up as null.
void* HostCore::CreateService(const char* serviceName) {
    host_->counters().serviceCreates[serviceName != nullptr ? serviceName : ""]++;
    return host_->ServiceNamed(serviceName);
}

// Only counts the call; nothing is released here.
void HostCore::FreeService(const char* serviceName) {
    host_->counters().serviceFrees[serviceName != nullptr ? serviceName : ""]++;
}

bool HostCore::CreateEntity(EntityId* id, const char* className) {
    const std::string name = className != nullptr ? className : "";
    const bool made = host_->CreateEntity(id, name);
    // `id` is read only after a success, so a failed creation records a default id whatever the
    // caller's variable holds.
    if (name == kModelClassName) {
        // In the order asked for, failures as "none": which model the module made for what.
        host_->counters().modelsOfModule.push_back(made ? *id : EntityId{});
    }
    return made;
}

Entity* HostCore::GetEntityObject(EntityId* id) {
    ++host_->counters().getEntityObjectCalls;
    return id != nullptr ? host_->EntityObject(*id) : nullptr;
}

Attributes* HostCore::GetEntityAttribute(EntityId* id, const char* path) {
    ++host_->counters().getEntityAttributeCalls;
    return id != nullptr && path != nullptr ? host_->EntityAttribute(*id, path) : nullptr;
}

// The message keeps its own copies of the arguments, texts included, so the list can be ended
// before Send runs.
uint32_t HostCore::SendEntityMessage(EntityId id, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    HostMessage message = HostMessage::FromFormat(format, arguments);
    va_end(arguments);
    return host_->Send(id, message);
}

bool HostCore::AddToLayer(const char* layerName, EntityId id, uint32_t priority) {
    return host_->AddToLayer(layerName != nullptr ? layerName : "", id, priority);
}

// The host's system object

void HostSystem::EntityCreated(uint32_t idWord4, uint32_t idWord3) {
    host_->EndConstruction(idWord4, idWord3);
}

void HostSystem::EntityDestroyed(uint32_t) { ++host_->counters().entitiesDestroyed; }

void HostSystem::EntityCreating(Entity* object) { host_->BeginConstruction(object); }

EntityId HostSystem::NewEntityId() { return host_->AssignId(); }

void HostSystem::Trace(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string line = FormatLine(format, arguments);
    va_end(arguments);
    host_->AddTraceLine(std::move(line));
}

void HostSystem::ExceptionRaised() { ++host_->counters().exceptionsRaised; }

// The same lookup as CreateService, without adding to its count.
void* HostSystem::GetService(const char* serviceName) { return host_->ServiceNamed(serviceName); }

}  // namespace devhost
