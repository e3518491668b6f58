/*
 * Keeps a fixed table that registerResource appends to and findResource scans in order, so the
 * first of two equal registrations wins. Names and types are held as pointers and must outlive it.
 */
#include "platform/resource.h"

#include <cstring>

namespace {

constexpr int resourceCapacity = 8;

struct ResourceEntry {
    const char* name;
    const char* type;
    ResourceBytes bytes;
};

// Filled during static initialisation, before main; read-only afterwards.
ResourceEntry resourceTable[resourceCapacity];
// Zero before any dynamic initialiser runs, so registrations may come in any order.
int resourceCount = 0;

}  // namespace

bool registerResource(const char* name, const char* type, const uint8_t* data, uint32_t size) {
    if (resourceCount == resourceCapacity) return false;
    resourceTable[resourceCount++] = {name, type, {data, size}};
    return true;
}

ResourceBytes findResource(const char* name, const char* type) {
    for (int i = 0; i < resourceCount; ++i) {
        const ResourceEntry& entry = resourceTable[i];
        if (std::strcmp(entry.name, name) == 0 && std::strcmp(entry.type, type) == 0) return entry.bytes;
    }
    return {nullptr, 0};
}
