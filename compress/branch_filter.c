/* The operand of a relative call or jump (E8, E9) is the target minus the
   end of the instruction; the filter adds that end, giving the target
   itself, and takes it off again. Only operands of at most 24 significant
   bits are changed (real branches within a small program; far more often
   than not, an E8 or E9 byte in data has a larger one after it), and the
   changed one keeps that form, so both directions change the same places.
   The opcode bytes are never changed and the four operand bytes are
   skipped in both directions, so both see the same opcodes. */
#include "compress/branch_filter.h"

enum { operandBytes = 4, instructionBytes = 1 + operandBytes };

static void branchFilter(uint8_t* code, uint32_t bytes, int decode) {
    for (uint32_t at = 0; at + instructionBytes <= bytes; at++) {
        if ((code[at] & 0xfe) != 0xe8) continue;
        uint8_t* operand = code + at + 1;
        uint32_t value = operand[0] | (uint32_t)operand[1] << 8 | (uint32_t)operand[2] << 16;
        /* The top byte must be the sign of the 24 bits below it. */
        if (operand[3] != (uint8_t)(0 - (value >> 23))) continue;
        uint32_t end = at + instructionBytes;
        value = (decode ? value - end : value + end) & 0xffffff;
        operand[0] = (uint8_t)value;
        operand[1] = (uint8_t)(value >> 8);
        operand[2] = (uint8_t)(value >> 16);
        operand[3] = (uint8_t)(0 - (value >> 23));
        at += operandBytes;
    }
}

void branchFilterEncode(uint8_t* code, uint32_t bytes) { branchFilter(code, bytes, 0); }
void branchFilterDecode(uint8_t* code, uint32_t bytes) { branchFilter(code, bytes, 1); }
