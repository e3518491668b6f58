/*
 * Gives the linked-in players and the stub as spans: each accessor picks a record, and recordBytes
 * reads its count and steps past it. Nothing is copied, so the spans stay valid as long as the
 * program runs.
 */
#include "tools/pack/player_templates.h"

#include <cstring>

// Each made by cmake/pack_templates.S.in: a 32-bit little-endian byte count,
// then the player's bytes.
extern "C" const uint8_t songboxPackWindowsPlayer[];
extern "C" const uint8_t songboxPackLinuxPlayer[];
extern "C" const uint8_t songboxPackWindowsImagePlayer[];
extern "C" const uint8_t songboxPackWindowsImageStub[];

namespace {

std::span<const uint8_t> recordBytes(const uint8_t* record) {
    uint32_t size = 0;
    // memcpy needs no alignment of the record; the count is taken in the host's byte order, so the
    // host must be little-endian.
    std::memcpy(&size, record, sizeof size);
    return {record + sizeof size, size};
}

}  // namespace

std::span<const uint8_t> playerTemplate(PackTarget target) {
    return recordBytes(target == PackTarget::windowsPe ? songboxPackWindowsPlayer : songboxPackLinuxPlayer);
}

std::span<const uint8_t> wholeImageTemplate() { return recordBytes(songboxPackWindowsImagePlayer); }

std::span<const uint8_t> wholeImageStub() { return recordBytes(songboxPackWindowsImageStub); }
