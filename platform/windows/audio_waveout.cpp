// The audio device over Windows waveform audio: the whole ring is one buffer
// that the device repeats without end.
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

struct WaveOutDevice {
    HWAVEOUT waveOut;
    WAVEHDR header;
    bool prepared;
    // The device counts bytes in 32 bits, which wraps after about 6.8 hours at
    // 176400 bytes per second; read every few milliseconds, it is carried on
    // in 64. Touched only by the one thread that asks for the position.
    WrappingCount playedBytes;
};

WaveOutDevice* asDevice(void* handle) { return static_cast<WaveOutDevice*>(handle); }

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
    WaveOutDevice* device = asDevice(handle);
    WAVEHDR& header = device->header;
    header = WAVEHDR{};
    // The device only reads the buffer; the header's type is the same for both directions.
    header.lpData = static_cast<LPSTR>(const_cast<void*>(ring));
    header.dwBufferLength = byteLength;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = endlessLoops;
    device->prepared = waveOutPrepareHeader(device->waveOut, &header, sizeof header) == MMSYSERR_NOERROR;
}

void waveOutDeviceStart(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    device->playedBytes = WrappingCount{};
    waveOutWrite(device->waveOut, &device->header, sizeof device->header);
}

uint64_t waveOutDevicePlayedBytes(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device->waveOut, &time, sizeof time);
    return wrappingCountExtend(&device->playedBytes, time.u.cb);
}

void waveOutDeviceReset(void* handle) {
    WaveOutDevice* device = asDevice(handle);
    waveOutReset(device->waveOut);
    if (device->prepared) waveOutUnprepareHeader(device->waveOut, &device->header, sizeof device->header);
    device->prepared = false;
    device->header = WAVEHDR{};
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

const AudioDeviceOps waveOutAudioDevice = {
    .open = waveOutDeviceOpen,
    .prepare = waveOutDevicePrepare,
    .start = waveOutDeviceStart,
    .playedBytes = waveOutDevicePlayedBytes,
    .reset = waveOutDeviceReset,
    .close = waveOutDeviceClose,
    .underruns = waveOutDeviceUnderruns,
    .pause = waveOutDevicePause,
    .openError = waveOutDeviceOpenError,
};

}  // namespace

const AudioDeviceOps* systemAudioDevice() { return &waveOutAudioDevice; }
