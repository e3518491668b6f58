#include "compress/branch_filter.h"

/* Placeholder until the filter lands: bytes are left as they are. */
void branchFilterEncode(uint8_t* code, uint32_t bytes) { (void)code; (void)bytes; }
void branchFilterDecode(uint8_t* code, uint32_t bytes) { (void)code; (void)bytes; }
