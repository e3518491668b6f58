/*
 * Turns tracker text into cells and back, so that tests can write patterns readably. Text is split
 * at single spaces and each field goes to its own parser, which also gets the whole text for the
 * error message. Malformed input throws, while missing trailing fields stay 0.
 */
#include "tests/support/cell_notation.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tools/support/tracker_notation.h"

namespace {

constexpr int highestOctave = 7;

// Being noreturn, it lets parseNote end without a return value.
[[noreturn]] void fail(const std::string& text, const char* why) {
    throw std::invalid_argument("cell \"" + text + "\": " + why);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits, or ".." for 0.
uint8_t parseByte(const std::string& field, const std::string& text) {
    if (field == "..") return 0;
    // The size is tested first, so both characters exist when they are read, and a -1 from
    // hexDigit never reaches the arithmetic below.
    if (field.size() != 2 || hexDigit(field[0]) < 0 || hexDigit(field[1]) < 0)
        fail(text, "expected 2 hex digits or \"..\"");
    return static_cast<uint8_t>(hexDigit(field[0]) * 16 + hexDigit(field[1]));
}

uint8_t parseNote(const std::string& field, const std::string& text) {
    if (field == "...") return 0;
    if (field == "===" || field == "^^^") return keyOffNote;
    // Notes count from 1, as 0 means none: "C-4" is 4 * 12 + 0 + 1 = 49 and "B-7" is 7 * 12 + 11 +
    // 1 = 96.
    if (field.size() == 3 && field[2] >= '0' && field[2] <= '0' + highestOctave) {
        for (int index = 0; index < trackerNotesPerOctave; ++index) {
            if (field.compare(0, 2, trackerNoteNames[index]) == 0)
                return static_cast<uint8_t>((field[2] - '0') * trackerNotesPerOctave + index + 1);
        }
    }
    fail(text, "bad note");
}

void parseEffect(const std::string& field, const std::string& text, Cell& result) {
    if (field == "...") return;
    const char* digit = field.empty() ? nullptr : std::strchr(trackerEffectDigits, field[0]);
    // strchr also finds the terminating zero, so a field starting with a zero character needs the
    // last test.
    if (field.size() != 3 || digit == nullptr || *digit == '\0') fail(text, "bad effect");
    result.effect = static_cast<uint8_t>(digit - trackerEffectDigits);
    // The parameter may be dots too: "A.." is effect 10 with parameter 0.
    result.param = parseByte(field.substr(1), text);
}

}  // namespace

Cell cell(const char* text) {
    const std::string whole(text);
    std::vector<std::string> fields;
    size_t start = 0;
    // With <= a trailing space yields a last empty field, which the parsers reject. Empty text
    // yields one empty field, so fields[0] always exists.
    while (start <= whole.size()) {
        const size_t end = whole.find(' ', start);
        fields.push_back(whole.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (fields.size() > 4) fail(whole, "more than 4 fields");
    Cell result{};
    result.note = parseNote(fields[0], whole);
    if (fields.size() > 1) result.instrument = parseByte(fields[1], whole);
    if (fields.size() > 2) result.volume = parseByte(fields[2], whole);
    if (fields.size() > 3) parseEffect(fields[3], whole, result);
    return result;
}

std::vector<Cell> row(std::initializer_list<const char*> texts) {
    std::vector<Cell> cells;
    for (const char* text : texts) cells.push_back(cell(text));
    return cells;
}

std::string cellText(const Cell& value) {
    // The note and the effect as the tools show them; the instrument and the
    // volume byte as they are stored.
    char note[noteTextWidth + 1] = {};
    noteTextWrite(value.note, note);
    char instrument[4] = "..";
    // A stored 0 prints as "..", so "00" doesn't survive a round trip as text.
    if (value.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02X", value.instrument);
    char volume[4] = "..";
    if (value.volume != 0) std::snprintf(volume, sizeof volume, "%02X", value.volume);
    char effect[effectTextWidth + 1] = {};
    effectTextWrite(value.effect, value.param, effect);
    return std::string(note) + " " + instrument + " " + volume + " " + effect;
}
