// The file songbox-render writes: 16-bit interleaved PCM as a WAV file, as
// FLAC (lossless), or raw (the WAV file's samples alone, little-endian, with
// no header). The samples come in long runs, each written as it is.
//
//   PcmFile out;
//   pcmFileStart(&out, PcmFileFormat::flac, file, 44100, 2, frames);
//   pcmFileWrite(&out, samples, n); ...
//   bool written = pcmFileFinish(&out);  // then close the stream
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FlacWriter;

enum class PcmFileFormat { wav, flac, raw };

// The format of a name as --format takes it ("wav", "flac", "raw"); false for another.
bool pcmFileFormatNamed(const char* name, PcmFileFormat* format);
// The format a file's name asks for: .flac FLAC, .raw raw, anything else WAV
// (standard output, "-", too); the case of the extension does not matter.
PcmFileFormat pcmFileFormatOfPath(const char* path);
const char* pcmFileFormatName(PcmFileFormat format);  // "WAV", "FLAC", "raw"
// Whether this build writes the format: the Windows build has no FLAC encoder.
bool pcmFileFormatBuilt(PcmFileFormat format);
// Whether a file of the format can describe that many frames of that many
// channels (WAV's sizes are 32-bit, FLAC's length 36-bit).
bool pcmFileHolds(PcmFileFormat format, int64_t frames, int32_t channels);

struct PcmFile {
    PcmFileFormat format = PcmFileFormat::wav;
    std::FILE* file = nullptr;
    int32_t channels = 2;
    FlacWriter* flac = nullptr;  // FLAC's encoder while it runs
};

// Writes what comes before the samples, for frames frames to follow. False,
// with errno set, when it cannot be written or memory is short; the file must
// then still be finished.
bool pcmFileStart(PcmFile* out, PcmFileFormat format, std::FILE* file, int32_t rate, int32_t channels,
                  int64_t frames);
// False, with errno set, when the samples cannot be written.
bool pcmFileWrite(PcmFile* out, const int16_t* samples, size_t frames);
// Writes what is pending (FLAC's last frame and its completed header) and
// releases what the format took; the stream stays open. False, with errno set,
// when a write failed.
bool pcmFileFinish(PcmFile* out);
