// The audio device over Windows waveform audio: the whole ring is one buffer
// that the device repeats without end. A start part-way into the ring queues
// the rest of the ring first, once, ahead of the loop.
//
// A device that goes away (unplugged, its driver gone) makes the position
// query or the write fail; from then on the handle is only reset and closed.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>

#include "platform/audio.h"
#include "platform/wrapping_count.h"

namespace {

// The largest repeat count: at 2 s a pass, the loop outlasts any session.
constexpr DWORD endlessLoops = 0xFFFFFFFF;
constexpr size_t openErrorCapacity = 256;  // bytes of the reason an open failed, with its terminator

char openErrorText[openErrorCapacity];  // the opening thread's only

// Why the device was lost: constant text, as the failure query promises.
constexpr const char* goneReason = "the waveform audio device is gone";
constexpr const char* failedReason = "the waveform audio device stopped working";

enum : int { leadIn, loop, headerCount };  // the queued buffers, in play order

struct WaveOutDevice {
    HWAVEOUT waveOut;
    WAVEHDR headers[headerCount];
    bool prepared[headerCount];
    const char* failure;  // null while the device works
    // The device counts bytes in 32 bits, which wraps after about 6.8 hours at
    // 176400 bytes per second; read every few milliseconds, it is carried on
    // in 64. Touched only by the one thread that asks for the position.
    WrappingCount playedBytes;
};

WaveOutDevice* asDevice(void* handle) { return static_cast<WaveOutDevice*>(handle); }

// Notes a failed call as the device's loss; true when the call worked.
bool worked(WaveOutDevice* device, MMRESULT result) {
    if (result == MMSYSERR_NOERROR) return true;
    if (!device->failure) device->failure = result == MMSYSERR_NODRIVER ? goneReason : failedReason;
    return false;
}

// Describes bytes of the ring to the device, to play once or, as loop, without end.
void prepareHeader(WaveOutDevice* device, int which, const void* bytes, uint32_t byteLength) {
    WAVEHDR& header = device->headers[which];
    header = WAVEHDR{};
    // The device only reads the buffer; the header's type is the same for both directions.
    header.lpData = static_cast<LPSTR>(const_cast<void*>(bytes));
    header.dwBufferLength = byteLength;
    if (which == loop) {
        header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header.dwLoops = endlessLoops;
    }
    device->prepared[which] = waveOutPrepareHeader(device->waveOut, &header, sizeof header) == MMSYSERR_NOERROR;
}

void* waveOutDeviceOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    auto* device = static_cast<WaveOutDevice*>(std::calloc(1, sizeof(WaveOutDevice)));
    if (device == nullptr) return nullptr;
    MMRESULT result = waveOutOpen(&device->waveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        char reason[MAXERRORLENGTH] = "";
        waveOutGetErrorTextA(result, reason, sizeof reason);
        std::snprintf(openErrorText, sizeof openErrorText, "cannot open the waveform audio device: %s", reason);
        std::free(device);
        return nullptr;
    }
    return device;
}

void waveOutDevicePrepare(void* handle, const void* ring, uint32_t byteLength) {
    prepareHeader(asDevice(handle), loop, ring, byteLength);
}

void waveOutDeviceStart(void* handle, uint32_t fromByte) {
    WaveOutDevice* device = asDevice(handle);
    device->playedBytes = WrappingCount{};
    WAVEHDR& ring = device->headers[loop];
    if (fromByte > 0 && fromByte < ring.dwBufferLength) {
        prepareHeader(device, leadIn, ring.lpData + fromByte, ring.dwBufferLength - fromByte);
        worked(device, waveOutWrite(device->waveOut, &device->headers[leadIn], sizeof(WAVEHDR)));
    }
    worked(device, waveOutWrite(device->waveOut, &ring, sizeof ring));
}

uint64_t waveOutDevicePlayedBytes(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (device->failure || !worked(device, waveOutGetPosition(device->waveOut, &time, sizeof time)))
        return device->playedBytes.wrapped + device->playedBytes.last;
    return wrappingCountExtend(&device->playedBytes, time.u.cb);
}

void waveOutDeviceReset(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    waveOutReset(device->waveOut);
    for (int which = 0; which < headerCount; ++which) {
        if (device->prepared[which])
            waveOutUnprepareHeader(device->waveOut, &device->headers[which], sizeof(WAVEHDR));
        device->prepared[which] = false;
        device->headers[which] = WAVEHDR{};
    }
}

void waveOutDeviceClose(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    waveOutDeviceReset(handle);
    waveOutClose(device->waveOut);
    std::free(device);
}

// The device's byte count holds while it is paused.
void waveOutDevicePause(void* handle, bool paused) {
    WaveOutDevice* device = asDevice(handle);
    if (paused)
        waveOutPause(device->waveOut);
    else
        waveOutRestart(device->waveOut);
}

const char* waveOutDeviceOpenError() { return openErrorText; }

// Waveform audio does not tell when playback ran dry.
uint64_t waveOutDeviceUnderruns(void*) { return 0; }

const char* waveOutDeviceFailure(void* handle) { return asDevice(handle)->failure; }

bool waveOutDevicePlaysInRealTime(void*) { return true; }

const AudioDeviceOps waveOutAudioDevice = {
    .open = waveOutDeviceOpen,
    .prepare = waveOutDevicePrepare,
    .start = waveOutDeviceStart,
    .playedBytes = waveOutDevicePlayedBytes,
    .reset = waveOutDeviceReset,
    .close = waveOutDeviceClose,
    .underruns = waveOutDeviceUnderruns,
    .silentFrames = waveOutDeviceUnderruns,
    .failure = waveOutDeviceFailure,
    .playsInRealTime = waveOutDevicePlaysInRealTime,
    .pause = waveOutDevicePause,
    .openError = waveOutDeviceOpenError,
    .readBytes = nullptr,
};

}  // namespace

const AudioDeviceOps* systemAudioDevice() { return &waveOutAudioDevice; }
