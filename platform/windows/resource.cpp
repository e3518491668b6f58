#include "platform/resource.h"

#include <windows.h>

// The executable's own resources: the build links them in through a resource
// script, so nothing registers at run time.
bool registerResource(const char*, const char*, const uint8_t*, uint32_t) { return false; }

ResourceBytes findResource(const char* name, const char* type) {
    HRSRC found = FindResourceA(nullptr, name, type);
    if (found == nullptr) return {nullptr, 0};
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (loaded == nullptr) return {nullptr, 0};
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    if (data == nullptr) return {nullptr, 0};
    return {data, static_cast<uint32_t>(SizeofResource(nullptr, found))};
}
