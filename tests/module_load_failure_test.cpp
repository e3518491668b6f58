// Why a module did not load, as the tools tell it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// A module that loads without failure: one pattern of eight rows and one instrument with one
// sample. The failure cases alter a single thing in it, so a reported problem can come only from
// that change.
XmModule smallModule() {
    XmModule module;
    module.patterns = {pattern({}, 8)};
    XmInstrument instrument;
    instrument.samples.push_back(XmSample{.frames = {0, 10, 20, 10}});
    module.instruments = {instrument};
    return module;
}

// The bytes of smallModule with one change made to it.
std::vector<uint8_t> changedModule(const std::function<void(XmModule&)>& change) {
    // The change is made before writing, so it can set a claimed count without adding the contents
    // that would go with it.
    XmModule module = smallModule();
    change(module);
    return writeXm(module);
}

// A song exactly when nothing went wrong, and the failure as expected; limit
// null when no limit is named. Failures from memory never carry an errno.
void expectLoaded(const Song* song, const SongLoadFailure& failure, SongLoadProblem problem, const char* limit) {
    // Checks both directions: a song together with a problem fails, and so does a missing song
    // without one.
    EXPECT_EQ(song != nullptr, problem == SongLoadProblem::none);
    EXPECT_EQ(failure.problem, problem);
    // The named limit is compared as text, not by address. When none is expected the pointer
    // itself must be null, since an empty string would still count as naming one.
    if (limit)
        EXPECT_STREQ(failure.limit, limit);
    else
        EXPECT_EQ(failure.limit, nullptr);
    EXPECT_EQ(failure.systemError, 0);
}

// The numeric cases lie one past their limit, such as 33 channels against 32, except for the case
// of no channels at all. Each must report the text of its own limit and not just beyondLimits.
TEST(SongLoadFailure, EachProblemIsToldApart) {
    struct Case {
        const char* what;
        // A function rather than the bytes, so a module is built only when its case runs, with the
        // trace already in place.
        std::function<std::vector<uint8_t>()> bytes;
        SongLoadProblem problem;
        const char* limit;  // null: no limit named
    };
    // patternCount, instrumentCount and sampleCount are claims only: the module still holds one
    // pattern and one instrument with one sample. The refusal must therefore come from the number
    // in the header, not from running out of data.
    const Case cases[] = {
        {"a module that loads", [] { return writeXm(smallModule()); }, SongLoadProblem::none, nullptr},
        {"text", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}; }, SongLoadProblem::notXm, nullptr},
        {"no bytes", [] { return std::vector<uint8_t>{}; }, SongLoadProblem::notXm, nullptr},
        {"33 channels",
         [] { return changedModule([](XmModule& module) { module.channels = 33; }); },
         SongLoadProblem::beyondLimits, "more than 32 channels"},
        {"no channels",
         [] { return changedModule([](XmModule& module) { module.channels = 0; }); },
         SongLoadProblem::beyondLimits, "no channels"},
        {"257 patterns",
         [] { return changedModule([](XmModule& module) { module.patternCount = 257; }); },
         SongLoadProblem::beyondLimits, "more than 256 patterns"},
        {"129 instruments",
         [] { return changedModule([](XmModule& module) { module.instrumentCount = 129; }); },
         SongLoadProblem::beyondLimits, "more than 128 instruments"},
        {"a pattern of 257 rows",
         [] { return changedModule([](XmModule& module) { module.patterns = {pattern({}, 257)}; }); },
         SongLoadProblem::beyondLimits, "a pattern of more than 256 rows"},
        {"17 samples in an instrument",
         [] { return changedModule([](XmModule& module) { module.instruments[0].sampleCount = 17; }); },
         SongLoadProblem::beyondLimits, "an instrument with more than 16 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = c.bytes();
        // The fields start with values that no case expects, so a load that leaves one of them
        // unwritten fails the check. This matters most for the case that loads, where the problem
        // must become none, the limit null and the error 0.
        SongLoadFailure failure{SongLoadProblem::outOfMemory, "unset", -1};
        SongPtr song(songLoadBytes(bytes.data(), bytes.size(), nullptr, &failure));
        expectLoaded(song.get(), failure, c.problem, c.limit);
    }
}

// songLoadBytes needs no registered stream, and has one limit of its own:
// bytes past what 32-bit offsets reach.
TEST(SongLoadFailure, FromBytesInMemory) {
    // The size is kept apart from the bytes so that a case can claim more than it holds.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;  // 0: the size of bytes
        SongLoadProblem problem;
        const char* limit;
    };
    // The last case claims 2147483648 bytes but holds two. The size must be refused before
    // anything past those two bytes is read, and ahead of the format check, which would call the
    // same bytes notXm.
    const Case cases[] = {
        {"a module that loads", writeXm(smallModule()), 0, SongLoadProblem::none, nullptr},
        {"text", {'h', 'i'}, 0, SongLoadProblem::notXm, nullptr},
        {"33 channels", changedModule([](XmModule& module) { module.channels = 33; }), 0,
         SongLoadProblem::beyondLimits, "more than 32 channels"},
        {"more than 2 GiB", {'h', 'i'}, size_t{INT32_MAX} + 1, SongLoadProblem::beyondLimits, "more than 2 GiB"},
    };
    // With no callbacks registered, a load that went through a stream could not succeed, so the
    // first case proves that the bytes are read directly. The test does not put any callbacks back
    // afterwards.
    setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongLoadFailure failure{SongLoadProblem::outOfMemory, "unset", -1};
        // A size of 0 in a case stands for the real size of its bytes, so an empty buffer cannot
        // be expressed in this table; the test above covers that.
        SongPtr song(songLoadBytes(c.bytes.data(), c.size ? c.size : c.bytes.size(), nullptr, &failure));
        expectLoaded(song.get(), failure, c.problem, c.limit);
    }
}

TEST(SongLoadFailure, AStreamThatDoesNotOpen) {
    setStreamCallbacks([](const char*) -> void* { return nullptr; }, [](void*) {},
                       [](void*, int32_t, void*) -> int32_t { return 0; }, [](void*, int32_t, int32_t) {},
                       [](void*) -> int32_t { return 0; });
    EXPECT_EQ(songLoad("missing", nullptr), nullptr);
}

}  // namespace
