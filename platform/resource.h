// Read-only resources linked into the executable, found by name and type.
#pragma once

#include <cstdint>

struct ResourceBytes {
    const uint8_t* data;
    uint32_t size;
};

// Registers bytes that live as long as the process (called by generated code
// during static initialisation). Returns true so it can initialise a constant.
bool registerResource(const char* name, const char* type, const uint8_t* data, uint32_t size);

// The bytes registered under name and type, or {nullptr, 0}.
ResourceBytes findResource(const char* name, const char* type);
