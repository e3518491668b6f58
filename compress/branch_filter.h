/* The x86 branch filter: the 32-bit targets of relative calls and jumps
   (E8 and E9 opcodes) are made absolute before compressing, so that calls to
   one function from many places become the same bytes, and made relative
   again after decompressing. Positions count from the start of the buffer. */
#ifndef SONGBOX_COMPRESS_BRANCH_FILTER_H
#define SONGBOX_COMPRESS_BRANCH_FILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void branchFilterEncode(uint8_t* code, uint32_t bytes);
void branchFilterDecode(uint8_t* code, uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
