// The x86 branch filter: the operands of near calls and jumps become their
// targets and come back, and nothing else changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compress/branch_filter.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FilterCase {
    const char* what;
    Bytes code;
    Bytes filtered;
};

TEST(BranchFilter, OperandsBecomeTargetsAndComeBack) {
    const FilterCase cases[] = {
        // call +0x10 at offset 2 ends at 7: the target is 0x17.
        {"a call forward", {0x90, 0x90, 0xe8, 0x10, 0, 0, 0}, {0x90, 0x90, 0xe8, 0x17, 0, 0, 0}},
        // jmp -0x10 at offset 0 ends at 5: the target is -11, kept as 24 bits with their sign.
        {"a jump back", {0xe9, 0xf0, 0xff, 0xff, 0xff}, {0xe9, 0xf5, 0xff, 0xff, 0xff}},
        // Two calls to the same target become the same bytes.
        {"two calls to one place", {0xe8, 0x05, 0, 0, 0, 0xe8, 0, 0, 0, 0}, {0xe8, 0x0a, 0, 0, 0, 0xe8, 0x0a, 0, 0, 0}},
        // An operand with more than 24 significant bits is data, not a branch.
        {"a far operand", {0xe8, 0, 0, 0, 0x12}, {0xe8, 0, 0, 0, 0x12}},
        // Too near the end for a whole instruction.
        {"a cut instruction", {0x90, 0xe8, 1, 0, 0}, {0x90, 0xe8, 1, 0, 0}},
        // The operand's bytes are skipped: the E8 inside it is no opcode.
        {"an opcode byte in an operand", {0xe8, 0xe8, 0, 0, 0, 0x90}, {0xe8, 0xed, 0, 0, 0, 0x90}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.code;
        branchFilterEncode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.filtered);
        branchFilterDecode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.code);
    }
}

TEST(BranchFilter, AnyBytesComeBack) {
    // Calls and jumps with near operands among bytes of every kind.
    Bytes bytes;
    uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    while (bytes.size() < 4096) {
        const uint8_t kind = next();
        bytes.push_back(kind < 64 ? static_cast<uint8_t>(0xe8 | (kind & 1)) : next());
        if (kind < 32) bytes.insert(bytes.end(), {next(), next(), next(), static_cast<uint8_t>(kind & 2 ? 0xff : 0)});
    }
    const Bytes original = bytes;
    branchFilterEncode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(bytes, original);
    branchFilterDecode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, original);
}

}  // namespace
