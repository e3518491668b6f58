// Sample headers and data: loop conversion and limits, 8- and 16-bit delta
// decoding, the guard frame, data cut at the end of the stream, odd 16-bit
// byte counts and the sample-load hook.
#include <gtest/gtest.h>

#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// One instrument holding the given samples in order, so a sample's position in the list is its
// slot after loading.
XmModule moduleWithSamples(std::vector<XmSample> samples) {
    XmModule module;
    module.patterns.push_back(pattern({}));
    XmInstrument instrument;
    instrument.samples = std::move(samples);
    module.instruments.push_back(instrument);
    return module;
}

// A sample given by its raw header fields, with lengthBytes zero data bytes.
XmSample rawSample(uint8_t type, uint32_t lengthBytes, uint32_t loopStartBytes, uint32_t loopLengthBytes) {
    // Sets the whole type byte and the lengths in bytes directly, so a case can use type bits and
    // loop bounds that the frame-based fields would not express.
    return XmSample{.lengthBytes = lengthBytes, .loopStartBytes = loopStartBytes,
                    .loopLengthBytes = loopLengthBytes, .type = type,
                    .data = std::vector<uint8_t>(lengthBytes, 0)};
}

// Starts at -16000 and climbs by step, so frames differ and a misplaced one is noticed. The values
// must fit 16 bits: 300 frames of step 107 end at 15993, and 500 of step 61 end at 14439.
std::vector<int32_t> ramp(int32_t count, int32_t step) {
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < count; ++i) frames.push_back(i * step - 16000);
    return frames;
}

// Raw header fields in bytes, followed by what the loaded sample must hold.
struct LoopCase {
    const char* what;
    uint8_t type;
    uint32_t lengthBytes;
    uint32_t loopStartBytes;
    uint32_t loopLengthBytes;
    uint32_t length;  // expected, in frames
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t loopMode;
};

TEST(ModuleSample, LoopConversion) {
    // Bits 0 and 1 of the type are the loop kind and bit 4 means 16-bit, where byte values are
    // halved: start 200 and length 600 become 100 and 300. Without a usable loop, start is 0 and
    // length is the whole sample. The huge values guard against overflow: 50 + 0xFFFFFFFF wraps to
    // 49 in 32 bits, which would pass a plain check of the loop end against 100.
    const LoopCase cases[] = {
        {"type 0 is no loop", 0x00, 100, 10, 20, 100, 0, 100, loopNone},
        {"forward", 0x01, 100, 10, 20, 100, 10, 20, loopForward},
        {"forward with loop length 0", 0x01, 100, 10, 0, 100, 0, 100, loopNone},
        {"ping-pong", 0x02, 100, 10, 20, 100, 10, 20, loopPingPong},
        {"loop kind 3 is ping-pong", 0x03, 100, 10, 20, 100, 10, 20, loopPingPong},
        {"other type bits ignored", 0xE4, 100, 10, 20, 100, 0, 100, loopNone},
        {"16-bit forward in bytes", 0x11, 1000, 200, 600, 500, 100, 300, loopForward},
        {"16-bit without loop", 0x10, 1000, 0, 0, 500, 0, 500, loopNone},
        {"16-bit loop of one byte halves to none", 0x11, 1000, 200, 1, 500, 0, 500, loopNone},
        {"16-bit odd byte count", 0x10, 7, 0, 0, 3, 0, 3, loopNone},
        {"loop ending at the sample end", 0x01, 100, 60, 40, 100, 60, 40, loopForward},
        {"loop ending beyond the sample is shortened", 0x01, 100, 90, 20, 100, 90, 10, loopForward},
        {"ping-pong beyond the end is shortened", 0x02, 100, 50, 0xFFFFFFFF, 100, 50, 50, loopPingPong},
        {"loop starting at the end is dropped", 0x01, 100, 100, 20, 100, 0, 100, loopNone},
        {"loop starting far beyond the end is dropped", 0x02, 100, 0xFFFFFFF0, 0x20, 100, 0, 100, loopNone},
        {"empty sample", 0x01, 0, 0, 0, 0, 0, 0, loopNone},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        SongPtr song(loadSongFromBytes(
            writeXm(moduleWithSamples({rawSample(c.type, c.lengthBytes, c.loopStartBytes, c.loopLengthBytes)}))));
        ASSERT_NE(song, nullptr);
        const Sample& sample = *song->instruments[0].samples[0];
        EXPECT_EQ(sample.length, c.length);
        EXPECT_EQ(sample.loopStart, c.loopStart);
        EXPECT_EQ(sample.loopLength, c.loopLength);
        EXPECT_EQ(sample.loopMode, c.loopMode);
        // Data is null exactly when there are no frames, so length has to be checked before data
        // is read.
        EXPECT_EQ(sample.data == nullptr, c.length == 0);
    }
}

TEST(ModuleSample, ReadsTheOtherHeaderFields) {
    // The negative fine-tune and relative note must keep their sign when read from single bytes,
    // while panning 200 must stay above 127 and so be read as unsigned.
    XmSample sample{.frames = {0}, .volume = 40, .finetune = -16, .pan = 200, .relativeNote = -12};
    SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples({sample}))));
    ASSERT_NE(song, nullptr);
    const Sample& loaded = *song->instruments[0].samples[0];
    EXPECT_EQ(loaded.volume, 40);
    EXPECT_EQ(loaded.finetune, -16);
    EXPECT_EQ(loaded.pan, 200);
    EXPECT_EQ(loaded.relativeNote, -12);
    // The frame was stored in 8 bits, but bits describes the data after loading, which has been
    // widened to 16.
    EXPECT_EQ(loaded.bits, 16);
}

// With no frames there is nothing to widen, so the 8-bit sample still reports 8 here, unlike a
// sample with data.
TEST(ModuleSample, EmptySampleKeepsItsBitsAndHasNoData) {
    SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples({XmSample{}, XmSample{.sixteenBit = true}}))));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->bits, 8);
    EXPECT_EQ(song->instruments[0].samples[1]->bits, 16);
    EXPECT_EQ(song->instruments[0].samples[1]->data, nullptr);
}

TEST(ModuleSample, DeltaDecodingWraps) {
    // Stored bytes are differences. 0x7F gives 127, or 32512 once widened; adding 1 makes 128,
    // which wraps to -128, or -32768; adding 0xFF, that is -1, wraps back to 127.
    XmSample eightBit{.data = std::vector<uint8_t>{0x7F, 0x01, 0xFF}};
    eightBit.lengthBytes = 3;
    // The little-endian words are 0x7FFF, 0x0001 and 0x8000. The sum goes from 32767 to -32768 and
    // then, wrapping once more, to 0.
    XmSample sixteenBit{.sixteenBit = true, .data = std::vector<uint8_t>{0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80}};
    sixteenBit.lengthBytes = 6;
    SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples({eightBit, sixteenBit}))));
    ASSERT_NE(song, nullptr);
    const int16_t* eight = song->instruments[0].samples[0]->data;
    EXPECT_EQ(eight[0], 32512);
    EXPECT_EQ(eight[1], -32768);
    EXPECT_EQ(eight[2], 32512);  // -32768 + -256 wraps back
    const int16_t* sixteen = song->instruments[0].samples[1]->data;
    EXPECT_EQ(sixteen[0], 32767);
    EXPECT_EQ(sixteen[1], -32768);
    EXPECT_EQ(sixteen[2], 0);
}

TEST(ModuleSample, FramesRoundTripThroughTheWriter) {
    // The step from -128 to 127 is 255, which does not fit a signed byte and is stored as 0xFF.
    // The frames return only if writing and reading both wrap at 8 bits.
    const std::vector<int32_t> eightFrames = {-128, 127, 0, 5, -1};
    const std::vector<int32_t> sixteenFrames = ramp(300, 107);
    SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples(
        {XmSample{.frames = eightFrames}, XmSample{.frames = sixteenFrames, .sixteenBit = true}}))));
    ASSERT_NE(song, nullptr);
    const Sample& eight = *song->instruments[0].samples[0];
    ASSERT_EQ(eight.length, eightFrames.size());
    for (size_t i = 0; i < eightFrames.size(); ++i) EXPECT_EQ(eight.data[i], eightFrames[i] * 256) << i;
    const Sample& sixteen = *song->instruments[0].samples[1];
    ASSERT_EQ(sixteen.length, sixteenFrames.size());
    for (size_t i = 0; i < sixteenFrames.size(); ++i) EXPECT_EQ(sixteen.data[i], sixteenFrames[i]) << i;
}

// The guard is the frame at loop start plus loop length. A forward loop puts a copy of its first
// frame there, so 100 + 300 makes frame 400 equal frame 100. A ping-pong loop repeats its last
// frame, so 10 + 20 makes frame 30 equal frame 29.
TEST(ModuleSample, GuardFrameAtTheLoopEnd) {
    const std::vector<int32_t> frames = ramp(500, 61);
    XmSample forward{.frames = frames, .sixteenBit = true, .loop = xmLoopForward, .loopStart = 100, .loopLength = 300};
    XmSample pingPong{.frames = frames, .sixteenBit = true, .loop = xmLoopPingPong, .loopStart = 10, .loopLength = 20};
    // This loop ends at 7 + 493 = 500, the sample's own end, so its guard lies one past the last
    // frame and needs room in the buffer.
    XmSample toTheEnd{.frames = frames, .sixteenBit = true, .loop = xmLoopForward, .loopStart = 7, .loopLength = 493};
    XmSample none{.frames = frames, .sixteenBit = true};
    // 450 + 90 goes past the 500 frames, so the loop is cut to 50 first. The guard must use the
    // shortened end, 500, and not 540.
    XmSample clipped{.frames = frames, .sixteenBit = true, .loop = xmLoopPingPong, .loopStart = 450, .loopLength = 90};
    SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples({forward, pingPong, toTheEnd, none, clipped}))));
    ASSERT_NE(song, nullptr);
    Sample* const* samples = song->instruments[0].samples;

    EXPECT_EQ(samples[0]->data[400], frames[100]);  // overwrites the frame after the loop
    // The last frame inside the loop must survive; only the one after it is replaced.
    EXPECT_EQ(samples[0]->data[399], frames[399]);
    EXPECT_EQ(samples[1]->data[30], frames[29]);
    EXPECT_EQ(samples[1]->data[31], frames[31]);
    EXPECT_EQ(samples[2]->data[500], frames[7]);
    // The buffer extends at least eight frames past length, and they are zero when no loop writes
    // a guard.
    for (int i = 500; i < 508; ++i) EXPECT_EQ(samples[3]->data[i], 0) << i;  // no loop, no guard
    EXPECT_EQ(samples[4]->loopLength, 50u);
    EXPECT_EQ(samples[4]->data[500], frames[499]);
    // The guard is a single frame, so the padding after it stays zero.
    for (int i = 501; i < 508; ++i) {
        EXPECT_EQ(samples[0]->data[i], 0);
        EXPECT_EQ(samples[2]->data[i], 0);
    }
}

// An instrument whose first sample has an odd 16-bit byte count, followed by
// a second sample and a second instrument: both must be read from the right place.
XmModule oddByteModule(uint32_t oddBytes) {
    std::vector<uint8_t> odd(oddBytes, 0x11);
    // The stray byte sits between two samples' data. If it were not skipped, the second sample's
    // words would be put together from the wrong halves.
    XmModule module = moduleWithSamples({XmSample{.sixteenBit = true, .lengthBytes = oddBytes, .data = odd},
                                         XmSample{.frames = {1000, -1000, 7}, .sixteenBit = true}});
    XmInstrument next;
    // A fade-out of 33, doubled to 66 on loading, marks whether the second instrument's header was
    // found.
    next.fadeout = 33;
    next.samples.push_back(XmSample{.frames = {5, 6}});
    module.instruments.push_back(next);
    return module;
}

// The arguments of one hook call, apart from the buffer, which is not kept.
struct HookCall {
    int32_t byteLength;
    int32_t bits;
    int32_t instrumentIndex;
    int32_t sampleIndex;
};
// Shared by the tests because the hook is a plain function with no argument for a test's own
// state. It must be cleared before a load, or calls from an earlier one are counted too.
std::vector<HookCall> hookCalls;

// Supplies absolute values: byte i (8-bit) or word i (16-bit) is i + 1.
void countingHook(void* buffer, int32_t byteLength, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex) {
    hookCalls.push_back({byteLength, bits, instrumentIndex, sampleIndex});
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (bits == 8) {
        for (int32_t i = 0; i < byteLength; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    } else {
        // Only the low byte of a word is written. The words come out as i + 1 only because the
        // buffer arrives zeroed, which the tests' expected values rely on.
        for (int32_t i = 0; i < byteLength / 2; ++i) bytes[2 * i] = static_cast<uint8_t>(i + 1);
    }
}

// Seven bytes hold three frames and one stray byte; a single byte holds no frame at all. In both
// cases the stray byte must still be passed over in the stream, whether the data is decoded or
// supplied by the hook.
TEST(ModuleSample, OddSixteenBitByteCountSkipsTheStrayByte) {
    for (uint32_t oddBytes : {7u, 1u}) {
        for (bool hook : {false, true}) {
            SCOPED_TRACE(testing::Message() << oddBytes << " bytes, hook " << hook);
            hookCalls.clear();
            SongPtr song(loadSongFromBytes(writeXm(oddByteModule(oddBytes)), hook ? countingHook : nullptr));
            ASSERT_NE(song, nullptr);
            const Sample& odd = *song->instruments[0].samples[0];
            EXPECT_EQ(odd.length, oddBytes / 2);
            EXPECT_EQ(odd.data == nullptr, oddBytes == 1);
            const Sample& second = *song->instruments[0].samples[1];
            ASSERT_EQ(second.length, 3u);
            // With the hook the frames hold its own counting values, so the file's frames can be
            // compared only without it.
            if (!hook) {
                EXPECT_EQ(second.data[0], 1000);
                EXPECT_EQ(second.data[1], -1000);
                EXPECT_EQ(second.data[2], 7);
            }
            // The second instrument's header comes after the first one's sample data, so its
            // fade-out and sample count are right only if the whole data, stray bytes included,
            // was consumed.
            ASSERT_EQ(song->instrumentCount, 2);
            EXPECT_EQ(song->instruments[1].fadeout, 66);
            ASSERT_EQ(song->instruments[1].sampleCount, 1);
            EXPECT_EQ(song->instruments[1].samples[0]->length, 2u);
            // The two instruments hold three samples in total, and one of them drops out when its
            // single byte makes no frame.
            if (hook) {
                // No call for a sample whose one byte makes no frame.
                ASSERT_EQ(hookCalls.size(), oddBytes == 1 ? 2u : 3u);
                EXPECT_EQ(hookCalls[0].byteLength, 6);  // 7 bytes: 3 frames; 1 byte: the next sample's 3
                EXPECT_EQ(hookCalls[0].sampleIndex, oddBytes == 1 ? 1 : 0);
            }
        }
    }
}

TEST(ModuleSample, HookSuppliesAbsoluteData) {
    // The file's frames are 9s, a value the hook never produces for samples this short, so file
    // data that slipped through would show.
    XmModule module = moduleWithSamples({XmSample{.frames = {9, 9, 9}, .loop = xmLoopForward, .loopStart = 0, .loopLength = 2},
                                         XmSample{},
                                         XmSample{.frames = {9, 9}, .sixteenBit = true}});
    XmInstrument second;
    second.fadeout = 5;
    second.samples.push_back(XmSample{.frames = {9, 9, 9, 9}});
    module.instruments.push_back(second);
    hookCalls.clear();
    SongPtr song(loadSongFromBytes(writeXm(module), countingHook));
    ASSERT_NE(song, nullptr);

    ASSERT_EQ(hookCalls.size(), 3u);  // not for the empty sample
    // Byte length, bits, instrument and sample. Two 16-bit frames are 4 bytes. The empty sample
    // gets no call but keeps its slot, so the one after it has index 2 and not 1.
    const HookCall expected[] = {{3, 8, 0, 0}, {4, 16, 0, 2}, {4, 8, 1, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hookCalls[i].byteLength, expected[i].byteLength) << i;
        EXPECT_EQ(hookCalls[i].bits, expected[i].bits) << i;
        EXPECT_EQ(hookCalls[i].instrumentIndex, expected[i].instrumentIndex) << i;
        EXPECT_EQ(hookCalls[i].sampleIndex, expected[i].sampleIndex) << i;
    }
    // 8-bit values are widened, not delta-decoded; the guard frame is still set.
    const Sample& eight = *song->instruments[0].samples[0];
    EXPECT_EQ(eight.data[0], 256);
    EXPECT_EQ(eight.data[1], 512);
    // The hook wrote 3 here, which would widen to 768. The loop of two frames from 0 ends at 2, so
    // the guard replaces it with frame 0.
    EXPECT_EQ(eight.data[2], 256);  // guard: copy of the loop start
    EXPECT_EQ(eight.bits, 16);
    const Sample& sixteen = *song->instruments[0].samples[2];
    EXPECT_EQ(sixteen.data[0], 1);
    EXPECT_EQ(sixteen.data[1], 2);
    // The stream moved past each sample's bytes.
    EXPECT_EQ(song->instruments[1].fadeout, 10);
    // The fourth frame is 4 * 256, the hook's counting without any summing up, which delta
    // decoding would have turned into 10 * 256.
    EXPECT_EQ(song->instruments[1].samples[0]->data[3], 4 * 256);
}

// The length follows the bytes actually left in the stream, rounded down to whole frames, and not
// the length claimed. This is what keeps a small file claiming 4 GiB from asking for that much
// memory.
TEST(ModuleSample, DataBeyondTheEndOfTheStreamIsCutOff) {
    struct CutCase {
        const char* what;
        bool sixteenBit;
        uint32_t claimedBytes;
        uint32_t presentBytes;
        uint32_t expectedFrames;
    };
    // 11 bytes present make five 16-bit frames and one byte left over. The third row claims 2060
    // bytes with 12 present, a modest excess that must be cut just as the huge ones are.
    const CutCase cases[] = {
        {"8-bit claiming 4 GiB", false, 0xFFFFFFFF, 10, 10},
        {"16-bit claiming 4 GiB", true, 0xFFFFFFFE, 11, 5},
        {"16-bit claiming 2 KB more", true, 2048 + 12, 12, 6},
        {"nothing present", false, 1000, 0, 0},
    };
    for (const CutCase& c : cases) {
        for (bool hook : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << ", hook " << hook);
            // The loop covers the whole claimed length, so it reaches past the end once the data
            // is cut and must shrink with it.
            XmSample sample{.sixteenBit = c.sixteenBit, .loop = xmLoopForward, .lengthBytes = c.claimedBytes,
                            .loopStartBytes = 0, .loopLengthBytes = c.claimedBytes,
                            .data = std::vector<uint8_t>(c.presentBytes, 0x01)};
            hookCalls.clear();
            SongPtr song(loadSongFromBytes(writeXm(moduleWithSamples({sample})), hook ? countingHook : nullptr));
            ASSERT_NE(song, nullptr);
            const Sample& loaded = *song->instruments[0].samples[0];
            EXPECT_EQ(loaded.length, c.expectedFrames);
            EXPECT_EQ(loaded.loopStart, 0u);
            // With nothing present the loop length is 0 as well, the same as for a sample that was
            // empty from the start.
            EXPECT_EQ(loaded.loopLength, c.expectedFrames);
            // A sample cut down to no frames gets no hook call, as for an empty one.
            if (hook && c.expectedFrames > 0) {
                ASSERT_EQ(hookCalls.size(), 1u);
                // The hook is given whole frames only: five 16-bit frames are 10 bytes, although
                // 11 are present.
                EXPECT_EQ(hookCalls[0].byteLength, static_cast<int32_t>(c.expectedFrames * (c.sixteenBit ? 2 : 1)));
            }
        }
    }
}

}  // namespace
