// The looping ring over an ALSA PCM. ALSA has no buffer that loops in place,
// so a feeder thread streams the ring into a short ALSA buffer (about 80 ms),
// a period at a time, wrapping at the ring's end. What has been played is the
// count of frames written minus the PCM's delay (the frames queued in ALSA
// and beyond it); the feeder publishes that count, so only the feeder ever
// touches the PCM while it runs.
//
// The feeder reads the ring no further than the ALSA buffer ahead of the
// played count, while the owner rewrites only frames behind it: the two never
// touch the same bytes at the same time, as with a device reading by DMA.
#include "platform/audio_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "platform/audio_realtime.h"

namespace {

constexpr const char* alsaDeviceName = "default";
constexpr unsigned alsaBufferMicroseconds = 200000;  // ALSA splits it into four periods; a
                                                      // tenth of the ring, and room for a busy machine
constexpr int allowResample = 1;                     // let ALSA convert when the rate is not native
constexpr int feederWaitMs = 50;                     // longest wait between two looks at the stop flag
constexpr auto failedRecoveryPause = std::chrono::milliseconds(10);

struct AlsaDevice {
    snd_pcm_t* pcm = nullptr;
    uint32_t frameBytes = 0;
    const uint8_t* ring = nullptr;
    uint64_t ringFrames = 0;
    std::thread feeder;

    std::atomic<bool> stopFeeder{false};
    std::atomic<uint64_t> playedFrames{0};    // published by the feeder, never decreasing
    std::atomic<uint64_t> underrunCount{0};
    std::atomic<int32_t> stallMs{0};          // test hook: pause before the next write

    // The feeder's own; read by others only after it has been joined.
    uint64_t writtenFrames = 0;     // since start
    uint64_t writtenAtPrepare = 0;  // written before the PCM was last prepared: all played
    uint64_t ringOffset = 0;        // next frame of the ring to write
};

// ALSA prints its own diagnostics by default; a failed open is reported by
// the open's result alone.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void recoverFrom(AlsaDevice* device, int error) {
    if (error == -EPIPE) device->underrunCount.fetch_add(1, std::memory_order_relaxed);
    constexpr int silent = 1;
    if (snd_pcm_recover(device->pcm, error, silent) < 0) {
        std::this_thread::sleep_for(failedRecoveryPause);
        return;
    }
    // After a restart nothing of what was written waits in the device any more.
    if (snd_pcm_state(device->pcm) == SND_PCM_STATE_PREPARED)
        device->writtenAtPrepare = device->writtenFrames;
}

void publishPlayed(AlsaDevice* device) {
    uint64_t played = 0;
    switch (snd_pcm_state(device->pcm)) {
    case SND_PCM_STATE_RUNNING:
    case SND_PCM_STATE_DRAINING: {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(device->pcm, &delay) < 0) return;
        uint64_t queued = static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0));
        played = queued >= device->writtenFrames ? 0 : device->writtenFrames - queued;
        break;
    }
    case SND_PCM_STATE_PREPARED:  // not started yet: what was written since waits
        played = device->writtenAtPrepare;
        break;
    case SND_PCM_STATE_XRUN:      // ran dry: all of it was played
        played = device->writtenFrames;
        break;
    default:
        return;
    }
    if (played > device->playedFrames.load(std::memory_order_relaxed))
        device->playedFrames.store(played, std::memory_order_release);
}

// Writes as much of the ring as ALSA has room for, wrapping at the ring's end.
void writeRing(AlsaDevice* device, snd_pcm_uframes_t room) {
    while (room > 0) {
        snd_pcm_uframes_t frames = std::min<uint64_t>(room, device->ringFrames - device->ringOffset);
        const uint8_t* from = device->ring + device->ringOffset * device->frameBytes;
        snd_pcm_sframes_t written = snd_pcm_writei(device->pcm, from, frames);
        if (written < 0) {
            recoverFrom(device, static_cast<int>(written));
            return;
        }
        if (written == 0) return;
        device->writtenFrames += static_cast<uint64_t>(written);
        device->ringOffset = (device->ringOffset + static_cast<uint64_t>(written)) % device->ringFrames;
        room -= static_cast<snd_pcm_uframes_t>(written);
    }
}

void feed(AlsaDevice* device) {
    while (!device->stopFeeder.load(std::memory_order_acquire)) {
        int32_t stall = device->stallMs.exchange(0, std::memory_order_relaxed);
        if (stall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall));

        int ready = snd_pcm_wait(device->pcm, feederWaitMs);
        if (ready < 0) {
            recoverFrom(device, ready);
        } else if (ready > 0) {
            snd_pcm_sframes_t room = snd_pcm_avail_update(device->pcm);
            if (room < 0)
                recoverFrom(device, static_cast<int>(room));
            else
                writeRing(device, static_cast<snd_pcm_uframes_t>(room));
        }
        publishPlayed(device);
    }
}

void* alsaOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    if (bitsPerSample != 16 || channels < 1 || rate < 1) return nullptr;
    snd_lib_error_set_handler(quietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, alsaDeviceName, SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(channels), static_cast<unsigned>(rate),
                           allowResample, alsaBufferMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    auto* device = new AlsaDevice;
    device->pcm = pcm;
    device->frameBytes = static_cast<uint32_t>(channels) * 2;
    return device;
}

void alsaPrepare(void* handle, const void* ring, uint32_t byteLength) {
    auto* device = static_cast<AlsaDevice*>(handle);
    device->ring = static_cast<const uint8_t*>(ring);
    device->ringFrames = byteLength / device->frameBytes;
}

void alsaStart(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    if (device->feeder.joinable() || !device->ring || device->ringFrames == 0) return;
    device->stopFeeder.store(false, std::memory_order_release);
    device->feeder = std::thread(feed, device);
    audioRequestRealtime(device->feeder.native_handle());
}

uint64_t alsaPlayedBytes(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    return device->playedFrames.load(std::memory_order_acquire) * device->frameBytes;
}

void alsaReset(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    if (device->feeder.joinable()) {
        device->stopFeeder.store(true, std::memory_order_release);
        device->feeder.join();
    }
    snd_pcm_drop(device->pcm);
    device->ring = nullptr;
    device->ringFrames = 0;
}

void alsaClose(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    alsaReset(handle);
    snd_pcm_close(device->pcm);
    uint64_t underruns = device->underrunCount.load(std::memory_order_relaxed);
    if (underruns > 0)
        std::fprintf(stderr, "audio: playback ran dry %llu time%s\n",
                     static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s");
    delete device;
}

uint64_t alsaUnderruns(void* handle) {
    return static_cast<AlsaDevice*>(handle)->underrunCount.load(std::memory_order_relaxed);
}

}  // namespace

const AudioDeviceOps alsaAudioDevice = {alsaOpen,  alsaPrepare, alsaStart,    alsaPlayedBytes,
                                        alsaReset, alsaClose,   alsaUnderruns};

void alsaStallFeeder(void* handle, int32_t milliseconds) {
    static_cast<AlsaDevice*>(handle)->stallMs.store(milliseconds, std::memory_order_relaxed);
}
