// Differential check of the mixing kernels: whatever bytes load as a module
// are rendered for a few seconds by the plain scalar mixer with every voice
// mixed (the reference), then by every kernel this CPU has, with silent-voice
// skipping on and off, and each block's float mix and 16-bit PCM must match
// the reference bit for bit. A difference names the kernel, the block and the
// first differing frame, and aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/ring.h"
#include "tests/support/memory_stream.h"
#include "tests/support/test_engine.h"

namespace {

constexpr int renderedBlocks = 100;  // about 2 seconds of audio
constexpr MixKernel allKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};

struct Rendering {
    std::vector<MixFrame> mix;  // every block's float frames, one after another
    std::vector<int16_t> pcm;
};

struct Config {
    MixKernel kernel;
    bool skipSilent;
};

// Null when the bytes do not load. Each rendering loads afresh: playing a
// song changes some of its data (a finetune effect rewrites its sample).
bool render(const std::vector<uint8_t>& bytes, const Config& config, Rendering* out) {
    mixKernelSelect(config.kernel);
    mixSetSilentVoiceSkip(config.skipSilent);
    Song* song = loadSongFromBytes(bytes);
    if (!song || !renderOfflineStart(testEngine(), song)) {
        songFree(testEngine(), song);
        return false;
    }
    out->mix.clear();
    out->pcm.clear();
    for (int block = 0; block < renderedBlocks; ++block) {
        const MixFrame* mix = testEngine()->ring.mixBuffer +
                              static_cast<ptrdiff_t>(testEngine()->ring.fillBlock) * testEngine()->ring.blockFrames;
        const int16_t* pcm = renderOfflineBlock(testEngine());
        out->mix.insert(out->mix.end(), mix, mix + testEngine()->ring.blockFrames);
        out->pcm.insert(out->pcm.end(), pcm,
                        pcm + static_cast<ptrdiff_t>(testEngine()->ring.blockFrames) * pcmChannels);
    }
    songFree(testEngine(), song);
    return true;
}

bool sameFrame(const Rendering& a, const Rendering& b, size_t frame) {
    return std::memcmp(&a.mix[frame], &b.mix[frame], sizeof(MixFrame)) == 0 &&
           std::memcmp(&a.pcm[frame * pcmChannels], &b.pcm[frame * pcmChannels], sizeof(int16_t) * pcmChannels) == 0;
}

[[noreturn]] void reportDifference(const Config& config, const Rendering& reference, const Rendering& got,
                                   size_t frame) {
    const MixFrame& want = reference.mix[frame];
    const MixFrame& have = got.mix[frame];
    std::fprintf(stderr,
                 "fuzz_mix_diff: kernel %s with silent voices %s differs from the scalar reference at block %zu, "
                 "frame %zu of the block (frame %zu of the render): mix %a %a, reference %a %a; "
                 "pcm %d %d, reference %d %d\n",
                 mixKernelName(config.kernel), config.skipSilent ? "skipped" : "mixed",
                 frame / static_cast<size_t>(testEngine()->ring.blockFrames),
                 frame % static_cast<size_t>(testEngine()->ring.blockFrames), frame, static_cast<double>(have.left),
                 static_cast<double>(have.right), static_cast<double>(want.left), static_cast<double>(want.right),
                 got.pcm[frame * pcmChannels], got.pcm[frame * pcmChannels + 1], reference.pcm[frame * pcmChannels],
                 reference.pcm[frame * pcmChannels + 1]);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const Config referenceConfig{MixKernel::scalar, false};
    Rendering reference;
    if (!render(bytes, referenceConfig, &reference)) return 0;

    Rendering got;
    for (MixKernel kernel : allKernels) {
        if (!mixKernelSupported(kernel)) continue;
        for (bool skipSilent : {false, true}) {
            const Config config{kernel, skipSilent};
            if (kernel == referenceConfig.kernel && skipSilent == referenceConfig.skipSilent) continue;
            if (!render(bytes, config, &got)) std::abort();  // it loaded for the reference
            for (size_t frame = 0; frame < reference.mix.size(); ++frame)
                if (!sameFrame(reference, got, frame)) reportDifference(config, reference, got, frame);
        }
    }
    return 0;
}
