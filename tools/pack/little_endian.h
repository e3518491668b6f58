// Little-endian fields of executable headers, read from and written into
// byte buffers, and the rounding up that file layouts need. The caller has
// checked that the field lies within the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

template <typename Unsigned>
Unsigned readLittleEndian(std::span<const uint8_t> bytes, size_t at) {
    Unsigned value = 0;
    for (size_t i = sizeof(Unsigned); i-- > 0;) value = static_cast<Unsigned>(value << 8 | bytes[at + i]);
    return value;
}

inline uint16_t readU16(std::span<const uint8_t> bytes, size_t at) { return readLittleEndian<uint16_t>(bytes, at); }
inline uint32_t readU32(std::span<const uint8_t> bytes, size_t at) { return readLittleEndian<uint32_t>(bytes, at); }
inline uint64_t readU64(std::span<const uint8_t> bytes, size_t at) { return readLittleEndian<uint64_t>(bytes, at); }

template <typename Unsigned>
void writeLittleEndian(std::vector<uint8_t>* bytes, size_t at, Unsigned value) {
    for (size_t i = 0; i < sizeof(Unsigned); ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void writeU16(std::vector<uint8_t>* bytes, size_t at, uint16_t value) { writeLittleEndian(bytes, at, value); }
inline void writeU32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) { writeLittleEndian(bytes, at, value); }
inline void writeU64(std::vector<uint8_t>* bytes, size_t at, uint64_t value) { writeLittleEndian(bytes, at, value); }

// True when count bytes from at lie within a buffer of size bytes.
inline bool spanFits(uint64_t size, uint64_t at, uint64_t count) { return at <= size && count <= size - at; }

// value rounded up to a multiple of alignment (a power of two, or any
// number above 0).
inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
