// The looping ring over an ALSA PCM. ALSA has no buffer that loops in place,
// so a feeder thread streams the ring into an ALSA buffer of half its length
// (a second for the player's ring), wrapping at the ring's end. The feeder
// sleeps in poll until a whole period of the buffer is free and then fills
// all the room there is: it wakes a few times a second and in between costs
// nothing, and the sound server it feeds is woken as seldom. A stop or a
// test stall wakes it through an event descriptor of its own.
//
// The play position is asked of the PCM by whoever wants it, in that thread:
// the frames written minus the PCM's delay (the frames queued in ALSA and
// beyond it). A count published by the feeder would be as old as its last
// wake-up, a quarter of a second. Asking is not cheap either: through the
// sound server's client library, with the caches cold after every sleep, it
// costs about half of what the whole wake-up of a poll does, and the player's
// render thread wants the count every 5 ms. So an answer is asked for at most
// every few tens of milliseconds, and in between the count is carried on from
// the last answer by the clock, a little slower than the nominal rate, never
// further than the next answer is due and never past what was written: it
// stays at or behind what was heard unless the device stalls, and then leads
// by no more than one answer's lifetime, while the ring the owner rewrites is
// always behind what the feeder has already copied. One lock serialises every
// PCM call and the written count while the feeder runs, so the count and the
// delay always belong together.
//
// A PCM that fails in a way no restart mends (the device unplugged, its sound
// server gone, the machine suspended) is left alone from then on: the feeder
// notes why and waits to be stopped, and the owner opens the device anew.
// Running dry is counted with the silence it caused. A PCM behind a sound
// server may not report it: the server plays silence and runs on, and the
// PCM stays running, its position ahead of what was written (ALSA's pulse
// plugin, after the whole program stood still, finds nothing queued, with a
// delay of 0, and reports no error). So the feeder also reads it from the
// clock: a running PCM with nothing queued, found after the time the frames
// written would last, played silence since then. One dry spell counts once,
// whichever way it shows first.
//
// The feeder reads the ring no further than the delay ahead of the played
// count (the ALSA buffer and what the sound server holds, about half of the
// player's two-second ring), while the owner rewrites only frames behind it:
// the two never touch the same bytes at the same time, as with a device
// reading by DMA.
#include "platform/linux/audio_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/linux/audio_realtime.h"
#include "platform/thread.h"

namespace {

constexpr const char* alsaDeviceName = "default";
// Every wake-up of the feeder costs a wake-up of the sound server's client
// thread and a round of messages to the server, so the buffer is large: half
// the ring it is handed, which leaves the render thread the other half to
// refill a block after it was played before the feeder reads it again. Half
// the player's two-second ring is a second; a shorter ring, chosen for a
// shorter latency, gets a shorter buffer when it is prepared.
constexpr unsigned alsaBufferMicroseconds = 1000000;  // the longest, and the one an open asks for
constexpr unsigned ringPartsPerBuffer = 2;            // the buffer holds this fraction of the ring
constexpr double microsecondsPerSecond = 1e6;
constexpr uint32_t pcmSampleBytes = 2;  // 16-bit samples
// The feeder wakes once per period (250 ms); a late wake-up still finds three
// quarters of the buffer queued, room for a busy machine.
constexpr unsigned alsaPeriodsPerBuffer = 4;
constexpr int allowResample = 1;  // let ALSA convert when the rate is not native
// Longest sleep when the PCM signals nothing: above a period, so it does not
// fire while the PCM works, and a PCM that went quiet is looked at again.
constexpr int feederWaitLimitMs = 1000;
constexpr unsigned maxPcmDescriptors = 8;  // a plugin chain polls one or two
// How long an answer of the PCM to "how much was played" stands before the
// PCM is asked again: a few of the player's 20 ms blocks, so the render thread
// that polls every 5 ms asks once in ten polls.
constexpr int64_t playedAnswerLifetimeNs = 50000000;
// Between answers the count runs this much slower than the nominal rate, so
// that a device clock a little slower than the system's does not put it ahead
// of what was heard; the next answer makes up the difference.
constexpr double playedEstimateSlowdown = 0.995;
constexpr uint32_t failedRecoveryPauseMs = 10;
constexpr double nanosecondsPerSecond = 1e9;
constexpr int64_t nanosecondsPerSecondInt = 1000000000;
constexpr size_t openErrorCapacity = 256;  // bytes of the reason an open failed, with its terminator

// Why a PCM was lost, by its error, in the user's words; constant text, so a
// reader may keep it after the handle is closed.
struct LossReason {
    int error;  // the negative errno ALSA returned
    const char* text;
};
constexpr LossReason lossReasons[] = {
    {-ENODEV, "the ALSA device is gone (no such device)"},
    {-EBADFD, "the ALSA device stopped working (bad state)"},
    {-EPIPE, "the ALSA device ran dry and did not start again"},
    {-ESTRPIPE, "the ALSA device was suspended"},
    {-EIO, "the ALSA device stopped working (input/output error)"},
};
constexpr const char* otherLossReason = "the ALSA device stopped working";

struct AlsaDevice {
    snd_pcm_t* pcm = nullptr;
    uint32_t frameBytes = 0;
    double framesPerSecond = 0;
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    bool canPause = false;  // the PCM holds in place (snd_pcm_pause)
    int wakeFd = -1;  // eventfd: written when the feeder must look at its flags
    const uint8_t* ring = nullptr;
    uint64_t ringFrames = 0;
    pthread_t feeder;
    bool feederRuns = false;  // feeder was started and not yet joined

    std::atomic<bool> stopFeeder{false};
    std::atomic<bool> paused{false};  // written under pcmLock; the feeder then leaves the PCM alone
    std::atomic<uint64_t> underrunCount{0};
    std::atomic<uint64_t> silentFrameCount{0};  // of the underruns, measured on the clock
    std::atomic<int> lostError{0};  // the error that lost the PCM (stored with release); 0 while it works
    std::atomic<int32_t> stallMs{0};  // test hook: pause before the next write

    // Held around every PCM call while the feeder runs, and over the counts below.
    pthread_mutex_t pcmLock = PTHREAD_MUTEX_INITIALIZER;
    uint64_t writtenFrames = 0;     // since start
    uint64_t writtenAtPrepare = 0;  // written before the PCM was last prepared: all played
    uint64_t playedFrames = 0;      // the highest played count reported, never decreasing
    uint64_t answeredFrames = 0;    // the PCM's last answer, the start of the estimate
    bool answerRuns = false;        // the PCM was running at that answer: the count moves on
    int64_t playedAskedAtNs = 0;    // monotonic clock when the PCM was last asked; 0: never

    uint64_t startFrame = 0;  // the frame of the ring the PCM started on: played count 0
    int64_t dryAtNs = 0;      // monotonic clock when what was written runs out, as of the last write
    bool dryCounted = false;  // the underrun since the last write is counted already
    int64_t pausedAtNs = 0;   // monotonic clock at the last pause: what was written lasts that much longer
    uint64_t ringOffset = 0;  // the feeder's own: next frame of the ring to write
};

// What the feeder does after a look at the PCM.
enum class Next { sleep, lookAgain, pauseFirst, held, lost };

// Holds the device's pcmLock for as long as it lives.
struct PcmLock {
    explicit PcmLock(AlsaDevice* device) : mutex(&device->pcmLock) { pthread_mutex_lock(mutex); }
    ~PcmLock() { pthread_mutex_unlock(mutex); }
    PcmLock(const PcmLock&) = delete;
    PcmLock& operator=(const PcmLock&) = delete;
    pthread_mutex_t* mutex;
};

// Nanoseconds on the monotonic clock.
int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * nanosecondsPerSecondInt + now.tv_nsec;
}

// ALSA prints its own diagnostics by default; a failed open is reported by
// the open's result alone.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void wakeFeeder(AlsaDevice* device) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(device->wakeFd, &one, sizeof one);
}

int64_t framesToNs(const AlsaDevice* device, uint64_t frames) {
    return static_cast<int64_t>(static_cast<double>(frames) * nanosecondsPerSecond / device->framesPerSecond);
}

// With pcmLock held. The PCM ran dry: it has played silence since what was
// written ran out.
void noteUnderrun(AlsaDevice* device, int64_t now) {
    if (device->dryCounted) return;
    device->dryCounted = true;
    device->underrunCount.fetch_add(1, std::memory_order_relaxed);
    if (now <= device->dryAtNs) return;
    double seconds = static_cast<double>(now - device->dryAtNs) / nanosecondsPerSecond;
    device->silentFrameCount.fetch_add(static_cast<uint64_t>(seconds * device->framesPerSecond),
                                       std::memory_order_relaxed);
}

// With pcmLock held. Running dry is mended by a restart, and counted then;
// an interrupted call is made again; any other error loses the PCM.
Next recoverFrom(AlsaDevice* device, int error) {
    if (error == -EAGAIN) return Next::pauseFirst;
    constexpr int silent = 1;
    if ((error != -EPIPE && error != -EINTR) || snd_pcm_recover(device->pcm, error, silent) < 0) {
        device->lostError.store(error, std::memory_order_release);
        return Next::lost;
    }
    if (error == -EPIPE) noteUnderrun(device, monotonicNs());
    // After a restart nothing of what was written waits in the device any more.
    if (snd_pcm_state(device->pcm) == SND_PCM_STATE_PREPARED) device->writtenAtPrepare = device->writtenFrames;
    return Next::lookAgain;
}

// With pcmLock held. What the PCM has played since start, or false when it
// cannot tell (stopped); running tells whether the count is moving on. The
// delay is asked first: while the PCM runs, that one call is all it takes.
bool queryPlayed(AlsaDevice* device, uint64_t* played, bool* running) {
    *running = false;
    snd_pcm_sframes_t delay = 0;
    int result = snd_pcm_delay(device->pcm, &delay);
    if (result == 0) {
        uint64_t queued = static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0));
        *played = queued >= device->writtenFrames ? 0 : device->writtenFrames - queued;
        *running = snd_pcm_state(device->pcm) == SND_PCM_STATE_RUNNING;
        return true;
    }
    if (result == -EPIPE) {  // ran dry: all of it was played
        *played = device->writtenFrames;
        return true;
    }
    // Some PCMs tell no delay before they start: what was written since waits.
    if (snd_pcm_state(device->pcm) != SND_PCM_STATE_PREPARED) return false;
    *played = device->writtenAtPrepare;
    return true;
}

// With pcmLock held. Writes as much of the ring as ALSA has room for,
// wrapping at the ring's end.
Next writeRing(AlsaDevice* device, snd_pcm_uframes_t room) {
    while (room > 0) {
        snd_pcm_uframes_t frames = std::min<uint64_t>(room, device->ringFrames - device->ringOffset);
        const uint8_t* from = device->ring + device->ringOffset * device->frameBytes;
        snd_pcm_sframes_t written = snd_pcm_writei(device->pcm, from, frames);
        if (written < 0) return recoverFrom(device, static_cast<int>(written));
        if (written == 0) break;
        device->writtenFrames += static_cast<uint64_t>(written);
        device->dryCounted = false;
        device->ringOffset = (device->ringOffset + static_cast<uint64_t>(written)) % device->ringFrames;
        room -= static_cast<snd_pcm_uframes_t>(written);
    }
    uint64_t queued = device->bufferFrames - std::min<uint64_t>(room, device->bufferFrames);
    device->dryAtNs = monotonicNs() + framesToNs(device, queued);
    return Next::sleep;
}

// With pcmLock held. Nothing of what was written is left to play: the whole
// buffer is free, or the PCM has no delay left. Asked only once the clock
// says the frames written are gone; a PCM behind a sound server may then
// still report its buffer full until its next update, but no delay.
bool nothingQueued(AlsaDevice* device, snd_pcm_uframes_t free) {
    if (free >= device->bufferFrames) return true;
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(device->pcm, &delay) == 0 && delay <= 0;
}

// With pcmLock held. Fills the room once a period of it is free, or at once
// while the PCM waits to be started.
Next refill(AlsaDevice* device) {
    snd_pcm_sframes_t room = snd_pcm_avail_update(device->pcm);
    if (room < 0) return recoverFrom(device, static_cast<int>(room));
    auto free = static_cast<snd_pcm_uframes_t>(room);
    snd_pcm_state_t state = snd_pcm_state(device->pcm);
    // Running, all of it played, and more time gone by than it lasted: the
    // device played silence and went on without a word.
    if (state == SND_PCM_STATE_RUNNING) {
        int64_t now = monotonicNs();
        if (now > device->dryAtNs && nothingQueued(device, free)) noteUnderrun(device, now);
    }
    if (free < device->periodFrames && state != SND_PCM_STATE_PREPARED) return Next::sleep;
    return writeRing(device, free);
}

// Sleeps until the PCM has news (none is waited for when pcmCount is 0) or
// wakeFeeder is called. The PCM's revents are read after every poll: a
// plugin re-arms its descriptors there.
void waitForDevice(AlsaDevice* device, pollfd* fds, int pcmCount) {
    fds[pcmCount] = {device->wakeFd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(pcmCount + 1), feederWaitLimitMs) <= 0) return;
    if (fds[pcmCount].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(device->wakeFd, &count, sizeof count);
    }
    if (pcmCount == 0) return;
    PcmLock lock(device);
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(device->pcm, fds, static_cast<unsigned>(pcmCount), &revents);
}

void* feed(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    pollfd fds[maxPcmDescriptors + 1];
    while (!device->stopFeeder.load(std::memory_order_acquire)) {
        int32_t stall = device->stallMs.exchange(0, std::memory_order_relaxed);
        if (stall > 0) sleepMilliseconds(static_cast<uint32_t>(stall));

        Next next = Next::sleep;
        int pcmCount = 0;
        {
            PcmLock lock(device);
            if (device->lostError.load(std::memory_order_relaxed) != 0)
                next = Next::lost;
            else
                next = device->paused.load(std::memory_order_relaxed) ? Next::held : refill(device);
            if (next == Next::sleep) pcmCount = snd_pcm_poll_descriptors(device->pcm, fds, maxPcmDescriptors);
        }
        if (next == Next::held || next == Next::lost)
            waitForDevice(device, fds, 0);
        else if (next == Next::sleep && pcmCount > 0)
            waitForDevice(device, fds, pcmCount);
        else if (next != Next::lookAgain)
            sleepMilliseconds(failedRecoveryPauseMs);
    }
    return nullptr;
}

// Interleaved 16-bit PCM in a buffer of about alsaBufferMicroseconds cut into
// alsaPeriodsPerBuffer periods; the PCM starts once the buffer is full.
// Returns 0, or the ALSA error code of the first setting refused.
int configure(snd_pcm_t* pcm, unsigned channels, unsigned rate, unsigned bufferMicroseconds,
              snd_pcm_uframes_t* periodFrames, snd_pcm_uframes_t* bufferFrames, bool* canPause) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned periods = alsaPeriodsPerBuffer;
    int direction = 0;
    int result = 0;
    if ((result = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (result = snd_pcm_hw_params_set_rate_resample(pcm, hw, allowResample)) < 0 ||
        (result = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (result = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (result = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0 ||
        (result = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
        (result = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferMicroseconds, &direction)) < 0 ||
        (result = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &direction)) < 0 ||
        (result = snd_pcm_hw_params(pcm, hw)) < 0 ||
        (result = snd_pcm_hw_params_get_period_size(hw, periodFrames, &direction)) < 0 ||
        (result = snd_pcm_hw_params_get_buffer_size(hw, bufferFrames)) < 0)
        return result;
    *canPause = snd_pcm_hw_params_can_pause(hw) == 1;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((result = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
        (result = snd_pcm_sw_params_set_start_threshold(pcm, sw, *bufferFrames)) < 0 ||
        (result = snd_pcm_sw_params_set_avail_min(pcm, sw, *periodFrames)) < 0 ||
        (result = snd_pcm_sw_params(pcm, sw)) < 0)
        return result;
    return 0;
}

// Why the last open failed, for alsaOpenError; written and read on the
// thread that opens, one copy per thread: songs on several threads may open
// streams at once.
thread_local char openErrorText[openErrorCapacity];

template <typename... Values>
void* failOpen(const char* format, Values... values) {
    std::snprintf(openErrorText, sizeof openErrorText, format, values...);
    return nullptr;
}

void* alsaOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    openErrorText[0] = '\0';
    if (bitsPerSample != 16 || channels < 1 || rate < 1)
        return failOpen("the ALSA device cannot play %d-bit PCM in %d channels at %d frames per second",
                        bitsPerSample, channels, rate);
    snd_lib_error_set_handler(quietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    if (int error = snd_pcm_open(&pcm, alsaDeviceName, SND_PCM_STREAM_PLAYBACK, 0); error < 0)
        return failOpen("cannot open ALSA device \"%s\": %s", alsaDeviceName, snd_strerror(error));
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    bool canPause = false;
    if (int error = configure(pcm, static_cast<unsigned>(channels), static_cast<unsigned>(rate),
                              alsaBufferMicroseconds, &periodFrames, &bufferFrames, &canPause);
        error < 0) {
        snd_pcm_close(pcm);
        return failOpen("ALSA device \"%s\" refuses 16-bit PCM in %d channels at %d frames per second: %s",
                        alsaDeviceName, channels, rate, snd_strerror(error));
    }
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        int error = errno;
        snd_pcm_close(pcm);
        return failOpen("cannot open ALSA device \"%s\": %s", alsaDeviceName, std::strerror(error));
    }
    auto* device = static_cast<AlsaDevice*>(std::calloc(1, sizeof(AlsaDevice)));
    if (device == nullptr) {
        snd_pcm_close(pcm);
        close(wakeFd);
        return failOpen("cannot open ALSA device \"%s\": out of memory", alsaDeviceName);
    }
    new (device) AlsaDevice;
    device->pcm = pcm;
    device->frameBytes = static_cast<uint32_t>(channels) * pcmSampleBytes;
    device->framesPerSecond = rate;
    device->periodFrames = periodFrames;
    device->bufferFrames = bufferFrames;
    device->canPause = canPause;
    device->wakeFd = wakeFd;
    return device;
}

const char* alsaOpenError() { return openErrorText; }

// The buffer for a ring of ringFrames: half of it, at most the one the open
// asked for.
unsigned bufferMicrosecondsFor(const AlsaDevice* device, uint64_t ringFrames) {
    const double ringMicroseconds = static_cast<double>(ringFrames) * microsecondsPerSecond / device->framesPerSecond;
    const double wanted = ringMicroseconds / ringPartsPerBuffer;
    return wanted < alsaBufferMicroseconds ? static_cast<unsigned>(wanted) : alsaBufferMicroseconds;
}

// A ring shorter than twice the open's buffer gets a buffer of half its
// length, set before the PCM starts. A PCM that refuses it is lost: the owner
// opens another, as after any loss.
void alsaPrepare(void* handle, const void* ring, uint32_t byteLength) {
    auto* device = static_cast<AlsaDevice*>(handle);
    device->ring = static_cast<const uint8_t*>(ring);
    device->ringFrames = byteLength / device->frameBytes;
    const unsigned bufferMicroseconds = bufferMicrosecondsFor(device, device->ringFrames);
    if (device->ringFrames == 0 || bufferMicroseconds == alsaBufferMicroseconds) return;
    const unsigned channels = device->frameBytes / pcmSampleBytes;
    const auto rate = static_cast<unsigned>(device->framesPerSecond);
    if (int error = configure(device->pcm, channels, rate, bufferMicroseconds, &device->periodFrames,
                              &device->bufferFrames, &device->canPause);
        error < 0)
        device->lostError.store(error, std::memory_order_release);
}

void alsaStart(void* handle, uint32_t fromByte) {
    auto* device = static_cast<AlsaDevice*>(handle);
    if (device->feederRuns || !device->ring || device->ringFrames == 0) return;
    device->startFrame = fromByte / device->frameBytes % device->ringFrames;
    device->ringOffset = device->startFrame;
    device->stopFeeder.store(false, std::memory_order_release);
    // Without a feeder nothing plays, as when the device stalls for good.
    if (pthread_create(&device->feeder, nullptr, feed, device) != 0) return;
    device->feederRuns = true;
    audioRequestRealtime(device->feeder);
}

// With pcmLock held. The last answer carried on by the clock.
uint64_t estimatePlayed(const AlsaDevice* device, int64_t sinceAnswerNs) {
    double seconds = static_cast<double>(sinceAnswerNs) / nanosecondsPerSecond;
    auto sinceFrames = static_cast<uint64_t>(seconds * device->framesPerSecond * playedEstimateSlowdown);
    return std::min(device->answeredFrames + sinceFrames, device->writtenFrames);
}

uint64_t alsaPlayedBytes(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    PcmLock lock(device);
    int64_t now = monotonicNs();
    uint64_t played = 0;
    if (device->paused.load(std::memory_order_relaxed) || device->lostError.load(std::memory_order_relaxed) != 0) {
        // held at the count taken at the pause, or at the last one of a lost PCM
    } else if (device->playedAskedAtNs == 0 || now - device->playedAskedAtNs >= playedAnswerLifetimeNs) {
        device->playedAskedAtNs = now;
        bool running = false;
        device->answerRuns = queryPlayed(device, &played, &running) && running;
        device->answeredFrames = played;
    } else if (device->answerRuns) {
        played = estimatePlayed(device, now - device->playedAskedAtNs);
    }
    device->playedFrames = std::max(device->playedFrames, played);
    return device->playedFrames * device->frameBytes;
}

// With pcmLock held. A PCM that cannot hold in place drops what it holds,
// and the feeder rewinds to the first frame not yet played: those frames are
// still in the ring, since the owner rewrites only what was played. The PCM
// starts again as the first start did, once its buffer is full.
void dropAndRewind(AlsaDevice* device) {
    snd_pcm_drop(device->pcm);
    device->writtenFrames = device->playedFrames;
    device->ringOffset = (device->startFrame + device->playedFrames) % device->ringFrames;
    snd_pcm_prepare(device->pcm);
    device->writtenAtPrepare = device->writtenFrames;
}

// While paused the feeder leaves the PCM alone and the played count is the
// one taken at the pause: a paused PCM behind a sound server may go on
// reporting a shrinking delay, as if it still played.
void alsaPause(void* handle, bool pause) {
    auto* device = static_cast<AlsaDevice*>(handle);
    PcmLock lock(device);
    if (pause == device->paused.load(std::memory_order_relaxed) || device->ringFrames == 0) return;
    if (pause) {
        uint64_t played = 0;
        bool running = false;
        if (queryPlayed(device, &played, &running) && played > device->playedFrames) device->playedFrames = played;
        if (!device->canPause || !running || snd_pcm_pause(device->pcm, 1) < 0) dropAndRewind(device);
    } else if (snd_pcm_state(device->pcm) == SND_PCM_STATE_PAUSED && snd_pcm_pause(device->pcm, 0) < 0) {
        dropAndRewind(device);
    }
    // Held frames do not run out: the time paused is no time played.
    int64_t now = monotonicNs();
    if (pause)
        device->pausedAtNs = now;
    else
        device->dryAtNs += now - device->pausedAtNs;
    device->paused.store(pause, std::memory_order_relaxed);
    // The clock ran on while the PCM held: the next count is the PCM's own answer.
    device->answerRuns = false;
    device->playedAskedAtNs = 0;
    wakeFeeder(device);
}

void alsaReset(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    if (device->feederRuns) {
        device->stopFeeder.store(true, std::memory_order_release);
        wakeFeeder(device);
        pthread_join(device->feeder, nullptr);
        device->feederRuns = false;
    }
    snd_pcm_drop(device->pcm);
    device->ring = nullptr;
    device->ringFrames = 0;
}

void alsaClose(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    alsaReset(handle);
    snd_pcm_close(device->pcm);
    close(device->wakeFd);
    device->~AlsaDevice();
    std::free(device);
}

uint64_t alsaUnderruns(void* handle) {
    return static_cast<AlsaDevice*>(handle)->underrunCount.load(std::memory_order_relaxed);
}

uint64_t alsaSilentFrames(void* handle) {
    return static_cast<AlsaDevice*>(handle)->silentFrameCount.load(std::memory_order_relaxed);
}

bool alsaPlaysInRealTime(void*) { return true; }

const char* alsaFailure(void* handle) {
    int error = static_cast<AlsaDevice*>(handle)->lostError.load(std::memory_order_acquire);
    if (error == 0) return nullptr;
    for (const LossReason& reason : lossReasons)
        if (reason.error == error) return reason.text;
    return otherLossReason;
}

}  // namespace

// What the feeder has copied into the PCM is read, and it may copy another
// period at any moment: the owner rewriting the ring keeps clear of both.
uint64_t alsaReadBytes(void* handle) {
    auto* device = static_cast<AlsaDevice*>(handle);
    PcmLock lock(device);
    return (device->writtenFrames + device->periodFrames) * device->frameBytes;
}

const AudioDeviceOps alsaAudioDevice = {alsaOpen,      alsaPrepare,      alsaStart, alsaPlayedBytes,
                                        alsaReset,     alsaClose,        alsaUnderruns, alsaSilentFrames,
                                        alsaFailure,   alsaPlaysInRealTime, alsaPause, alsaOpenError,
                                        alsaReadBytes};

void alsaStallFeeder(void* handle, int32_t milliseconds) {
    auto* device = static_cast<AlsaDevice*>(handle);
    device->stallMs.store(milliseconds, std::memory_order_relaxed);
    wakeFeeder(device);
}

const AudioDeviceOps* systemAudioDevice() { return &alsaAudioDevice; }
