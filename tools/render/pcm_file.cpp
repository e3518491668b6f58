/*
 * Hides three output formats behind one start, write and finish sequence. Raw and WAV samples go
 * straight to the stdio file, while FLAC samples go through a writer held in PcmFile. The same
 * table of names serves the option, the path's extension and the messages. Where FLAC is not built
 * in, its name is still recognised, but starting it fails with ENOSYS.
 */
#include "tools/render/pcm_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "tools/render/flac.h"
#include "tools/support/wav.h"

namespace {

constexpr int64_t bytesPerSample = 2;
constexpr int64_t flacMaxFrames = (int64_t{1} << 36) - 1;  // its header's length field is 36 bits

struct FormatName {
    PcmFileFormat format;
    const char* option;     // as --format and a file's extension give it
    const char* shownName;  // in messages
};

constexpr FormatName formatNames[] = {
    {PcmFileFormat::wav, "wav", "WAV"},
    {PcmFileFormat::flac, "flac", "FLAC"},
    {PcmFileFormat::raw, "raw", "raw"},
};

bool equalIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // At least one string has ended here, so they match only if both have: "fla" against "flac"
    // compares NUL with 'c' and fails.
    return *a == *b;
}

}  // namespace

bool pcmFileFormatNamed(const char* name, PcmFileFormat* format) {
    for (const FormatName& entry : formatNames) {
        if (std::strcmp(name, entry.option) != 0) continue;
        *format = entry.format;
        return true;
    }
    return false;
}

PcmFileFormat pcmFileFormatOfPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory, so "out.d/song" has no extension and
    // becomes WAV.
    if (!dot || (slash && slash > dot)) return PcmFileFormat::wav;
    for (const FormatName& entry : formatNames)
        if (equalIgnoringCase(dot + 1, entry.option)) return entry.format;
    return PcmFileFormat::wav;
}

const char* pcmFileFormatName(PcmFileFormat format) {
    for (const FormatName& entry : formatNames)
        if (entry.format == format) return entry.shownName;
    return "";
}

bool pcmFileFormatBuilt([[maybe_unused]] PcmFileFormat format) {
#ifdef SONGBOX_FLAC
    return true;
#else
    return format != PcmFileFormat::flac;
#endif
}

bool pcmFileHolds(PcmFileFormat format, int64_t frames, int32_t channels) {
    switch (format) {
        // One second of stereo at 44100 is 44100 * 2 * 2 = 176400 bytes. pcmFileStart narrows the
        // same product to 32 bits without checking it, so this has to be asked first.
        case PcmFileFormat::wav: return static_cast<uint64_t>(frames * channels * bytesPerSample) <= wavMaxDataBytes;
        case PcmFileFormat::flac: return frames <= flacMaxFrames;
        case PcmFileFormat::raw: return true;
    }
    return false;
}

bool pcmFileStart(PcmFile* out, PcmFileFormat format, std::FILE* file, int32_t rate, int32_t channels,
                  int64_t frames) {
    out->format = format;
    out->file = file;
    out->channels = channels;
    // FLAC returns from this branch, so its file keeps the stdio buffering that is turned off
    // below for the other formats.
    if (format == PcmFileFormat::flac) {
#ifdef SONGBOX_FLAC
        out->flac = flacWriterStart(file, rate, channels, frames);
        return out->flac != nullptr;
#else
        errno = ENOSYS;
        return false;
#endif
    }
    // The runs of samples go from memory to the file as they are: a stream
    // buffer would only copy them first.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (format == PcmFileFormat::raw) return true;
    return wavWriteHeader(file, rate, channels, static_cast<uint32_t>(frames * channels * bytesPerSample));
}

bool pcmFileWrite(PcmFile* out, const int16_t* samples, size_t frames) {
#ifdef SONGBOX_FLAC
    // The pointer, not the format, picks the path. pcmFileStart sets it only for FLAC, so it must
    // already be null for WAV and raw.
    if (out->flac) return flacWriterWrite(out->flac, samples, frames);
#endif
    return wavWriteSamples(out->file, samples, frames * static_cast<size_t>(out->channels));
}

bool pcmFileFinish(PcmFile* out) {
#ifdef SONGBOX_FLAC
    if (!out->flac) return true;
    const bool finished = flacWriterFinish(out->flac);
    // The writer is freed by now; with the pointer cleared, a second finish returns true without
    // touching it.
    out->flac = nullptr;
    return finished;
#else
    (void)out;  // without FLAC every format is finished as it is written
    return true;
#endif
}
