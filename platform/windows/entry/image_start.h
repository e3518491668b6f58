/* The start of a Windows player compressed whole (tools/pack/pe_image_pack.h):
 * a stub of its own runs first, unpacks the player's code and data with its
 * song into the section reserved for them, restores the code's branches and
 * jumps to the player's entry.
 *
 * songbox-pack tells the stub what to unpack where in a plan, the first
 * bytes of the stub's code (cmake/tiny_windows_stub.ld puts it there). The
 * stub as built holds imageStartPlanMarker in its plan's first field, and
 * zeros in the others. */
#ifndef SONGBOX_PLATFORM_WINDOWS_ENTRY_IMAGE_START_H
#define SONGBOX_PLATFORM_WINDOWS_ENTRY_IMAGE_START_H

#include <stdint.h>

/* "IMGSTART", read as a little-endian 64-bit number; the stub's link script
   writes the same number. */
#define imageStartPlanMarker 0x5452415453474d49ull

/* Addresses are absolute: a compressed image has no base relocations, so it
   is loaded at its preferred base or not at all. */
struct ImageStartPlan {
    uint64_t marker;         /* imageStartPlanMarker as built; left as it is */
    uint64_t packed;         /* the compressed stream */
    uint64_t image;          /* where it unpacks: the player's code, then its read-only data and song */
    uint64_t probabilities;  /* room for the decoder's table (decompressProbabilityCount entries) */
    uint64_t entry;          /* the player's entry */
    uint32_t packedBytes;
    uint32_t imageBytes;
    uint32_t codeBytes;      /* from image on: the code, whose branches the filter restores */
    uint32_t unused;         /* 0 */
};

#endif
