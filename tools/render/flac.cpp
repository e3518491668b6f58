/*
 * Feeds 16-bit samples to libFLAC and lets it write the stream through callbacks on a stdio file.
 * The writer is both the handle that callers hold and the data pointer the callbacks get, so an
 * errno met deep inside the encoder is kept there until failWith hands it on. Calls go start, any
 * number of writes, then finish, which must also follow a failed write because it frees the
 * writer. The stdio file is never closed here.
 */
#include "tools/render/flac.h"

#include <FLAC/stream_encoder.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace {

constexpr uint32_t bitsPerSample = 16;
// libFLAC's own default: its flac tool uses it too, and it encodes far faster
// than the levels above, for a few percent in size.
constexpr uint32_t compressionLevel = 5;
constexpr size_t framesPerChunk = 4096;  // widened to 32 bits at a time, as libFLAC takes them

}  // namespace

struct FlacWriter {
    FLAC__StreamEncoder* encoder = nullptr;
    std::FILE* file = nullptr;
    int32_t channels = 0;
    int writeError = 0;  // errno of the first write that failed; 0: none
    std::vector<FLAC__int32> wide;  // one chunk of samples, widened
};

namespace {

FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* data) {
    auto* writer = static_cast<FlacWriter*>(data);
    if (std::fwrite(buffer, 1, bytes, writer->file) == bytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    // Later failures do not replace the first errno, which is the one that tells why the stream
    // broke.
    if (writer->writeError == 0) writer->writeError = errno;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// A stream that cannot seek leaves the header as it was first written.
FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* writer = static_cast<FlacWriter*>(data);
    return fseeko(writer->file, static_cast<off_t>(offset), SEEK_SET) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                             : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
}

FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    const off_t where = ftello(static_cast<FlacWriter*>(data)->file);
    // ftello gives -1 on a pipe; unsupported tells the encoder that positions are not to be had,
    // which is not an error.
    if (where < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    *offset = static_cast<FLAC__uint64>(where);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void freeWriter(FlacWriter* writer) {
    // The encoder goes first, since it still holds the writer as its callbacks' data.
    FLAC__stream_encoder_delete(writer->encoder);
    delete writer;
}

// errno for a failure of the encoder: the stream's own where a write failed.
bool failWith(const FlacWriter* writer) {
    errno = writer->writeError != 0 ? writer->writeError : ENOMEM;
    return false;
}

}  // namespace

FlacWriter* flacWriterStart(std::FILE* file, int32_t rate, int32_t channels, int64_t frames) {
    auto* writer = new (std::nothrow) FlacWriter{};
    if (!writer) return nullptr;
    writer->file = file;
    writer->channels = channels;
    writer->encoder = FLAC__stream_encoder_new();
    FLAC__StreamEncoder* encoder = writer->encoder;
    // The chain stops at the first refusal, so a null encoder reaches no setter. The settings have
    // to precede the init call, after which libFLAC refuses them. That call already writes the
    // first bytes through writeBytes, which is why the file is stored in the writer beforehand.
    const bool ready = encoder && FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(channels)) &&
                       FLAC__stream_encoder_set_bits_per_sample(encoder, bitsPerSample) &&
                       FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate)) &&
                       FLAC__stream_encoder_set_compression_level(encoder, compressionLevel) &&
                       FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(frames)) &&
                       FLAC__stream_encoder_init_stream(encoder, writeBytes, seekTo, tellWhere, nullptr, writer) ==
                           FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ready) return writer;
    // Reads the writer's stored error, so it has to run before the writer is freed.
    failWith(writer);
    freeWriter(writer);
    return nullptr;
}

bool flacWriterWrite(FlacWriter* writer, const int16_t* samples, size_t frames) {
    const size_t channels = static_cast<size_t>(writer->channels);
    while (frames > 0) {
        const size_t n = std::min(frames, framesPerChunk);
        // Each 16-bit sample becomes a 32-bit one, and the vector's room is reused from chunk to
        // chunk. For example, 10000 stereo frames go in as 4096, 4096 and 1808 frames, a full
        // chunk being 8192 values.
        writer->wide.assign(samples, samples + n * channels);
        if (!FLAC__stream_encoder_process_interleaved(writer->encoder, writer->wide.data(), static_cast<uint32_t>(n)))
            return failWith(writer);
        samples += n * channels;
        frames -= n;
    }
    return true;
}

bool flacWriterFinish(FlacWriter* writer) {
    // The finish call comes first because it can still write pending frames, and so can itself set
    // writeError.
    const bool finished = FLAC__stream_encoder_finish(writer->encoder) && writer->writeError == 0;
    if (!finished) failWith(writer);
    // Freeing may change errno, so the value is carried over it.
    const int error = errno;
    freeWriter(writer);
    errno = error;
    return finished;
}
