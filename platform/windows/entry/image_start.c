/* The entry of a Windows player compressed whole: unpacks the player into the
 * section reserved for it and jumps to its entry, with the stack as the
 * loader left it. Built alone (cmake/ImageStub.cmake), freestanding and
 * position-independent: songbox-pack copies its code, with its plan filled
 * in, to wherever the compressed image puts it. */
#include "compress/branch_filter.h"
#include "compress/decompress.h"
#include "platform/windows/entry/image_start.h"

/* The first bytes of the stub's code; defined by its link script, so that
   the compiler cannot take the values it holds as built for constants. */
extern const struct ImageStartPlan songboxImagePlan;

typedef int PlayerEntry(void);

/* Returns only when the stream is broken: the process then ends with status 1. */
int songboxImageStart(void) {
    const struct ImageStartPlan* plan = &songboxImagePlan;
    uint8_t* image = (uint8_t*)(uintptr_t)plan->image;
    if (!decompressStream((const uint8_t*)(uintptr_t)plan->packed, plan->packedBytes, image, plan->imageBytes,
                          (uint16_t*)(uintptr_t)plan->probabilities))
        return 1;
    branchFilterDecode(image, plan->codeBytes);
    return ((PlayerEntry*)(uintptr_t)plan->entry)();
}
