// 16-bit PCM to a FLAC stream, lossless, through libFLAC. The encoder writes
// to a stdio stream; where the stream can seek (a file), it goes back at the
// end to complete the stream's header (exact length, MD5 of the samples), and
// where it cannot (a pipe), the header keeps the length given at the start.
//
//   FlacWriter* flac = flacWriterStart(file, 44100, 2, frames);
//   flacWriterWrite(flac, samples, frames); ...
//   bool written = flacWriterFinish(flac);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FlacWriter;

// Starts the stream, for frames frames to come. Null when memory is short or
// the first bytes cannot be written (errno set).
FlacWriter* flacWriterStart(std::FILE* file, int32_t rate, int32_t channels, int64_t frames);
// Encodes frames interleaved frames. False, with errno set, when the stream
// cannot take the bytes; the writer must then still be finished.
bool flacWriterWrite(FlacWriter* writer, const int16_t* samples, size_t frames);
// Encodes what is pending, completes the header and frees the writer. False,
// with errno set, when any write failed.
bool flacWriterFinish(FlacWriter* writer);
