// render_to_wav FILE.xm OUT.wav SECONDS: renders the module the way a game's
// audio callback pulls it, a few hundred frames at a time, and writes the
// frames to a 16-bit stereo WAV file at 44100 Hz.
// Exit status: 0 written, 1 a failure (told on stderr), 2 wrong arguments.
#include <songbox/songbox.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t callbackFrames = 512;  // what an audio system typically asks for at a time

songbox_song* playingSong = nullptr;

// The callback an audio system would call from its own thread.
void audioCallback(int16_t* out, int32_t frames) {
    if (songbox_render(playingSong, out, frames) != frames)
        std::fill(out, out + frames * SONGBOX_CHANNELS, int16_t{0});
}

void putLittleEndian(std::FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(value >> (8 * i) & 0xFF), file);
}

void writeWavHeader(std::FILE* file, uint32_t dataBytes) {
    const uint32_t bytesPerFrame = SONGBOX_CHANNELS * 2;
    std::fwrite("RIFF", 1, 4, file);
    putLittleEndian(file, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, file);
    putLittleEndian(file, 16, 4);  // format chunk size
    putLittleEndian(file, 1, 2);   // PCM
    putLittleEndian(file, SONGBOX_CHANNELS, 2);
    putLittleEndian(file, SONGBOX_SAMPLE_RATE, 4);
    putLittleEndian(file, SONGBOX_SAMPLE_RATE * bytesPerFrame, 4);
    putLittleEndian(file, bytesPerFrame, 2);
    putLittleEndian(file, 16, 2);  // bits per sample
    std::fwrite("data", 1, 4, file);
    putLittleEndian(file, dataBytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atof(argv[3]) <= 0) {
        std::fprintf(stderr, "usage: render_to_wav FILE.xm OUT.wav SECONDS\n");
        return 2;
    }
    const auto totalFrames = static_cast<uint32_t>(std::atof(argv[3]) * SONGBOX_SAMPLE_RATE);

    if (int status = songbox_load_file(argv[1], &playingSong); status != SONGBOX_OK) {
        std::fprintf(stderr, "render_to_wav: %s: %s\n", argv[1], songbox_status_text(status));
        return 1;
    }
    std::FILE* wav = std::fopen(argv[2], "wb");
    if (!wav || songbox_render_start(playingSong) != SONGBOX_OK) {
        if (wav) std::fclose(wav);
        std::fprintf(stderr, "render_to_wav: cannot write %s or render\n", argv[2]);
        songbox_free(playingSong);
        return 1;
    }
    writeWavHeader(wav, totalFrames * SONGBOX_CHANNELS * 2);
    std::vector<int16_t> buffer(callbackFrames * SONGBOX_CHANNELS);
    for (uint32_t done = 0; done < totalFrames; done += callbackFrames) {
        const auto frames = static_cast<int32_t>(std::min<uint32_t>(callbackFrames, totalFrames - done));
        audioCallback(buffer.data(), frames);
        // WAV samples are little-endian, as on the machines songbox runs on.
        std::fwrite(buffer.data(), sizeof(int16_t), static_cast<size_t>(frames) * SONGBOX_CHANNELS, wav);
    }
    std::printf("%s: %u frames, up to order %d row %d\n", argv[2], totalFrames, songbox_order(playingSong),
                songbox_row(playingSong));
    songbox_free(playingSong);
    return std::fclose(wav) == 0 ? 0 : 1;
}
