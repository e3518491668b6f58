// The conversion runs in the form of the active mixing kernel: the vector
// forms round and clip exactly as the scalar one does.
#include "mixer/frame_kernels.h"
#include "mixer/mix_kernel.h"
#include "output/pcm.h"

void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount) {
    if (frameCount <= 0 || !destination || !source) return;
    frameKernels(mixKernelActive()).pcm16(destination, source, frameCount);
}
