/*
 * Writes pattern cells as fixed-width text. cellTextWrite lays out the columns and calls the note,
 * volume and effect writers, each of which fills its own part of the caller's buffer and adds no
 * terminator.
 */
#include "tools/support/tracker_notation.h"

#include <cstring>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// Less one for the string's terminator, which leaves 36 digits.
constexpr int effectCount = sizeof trackerEffectDigits - 1;
constexpr int highestNote = keymapNotes;  // B-7

// The volume column's byte: a command in the high nibble, its value in the low one.
constexpr uint8_t volumeSetFirst = 0x10;      // 0x10..0x50 set the volume 0..64
constexpr uint8_t volumeCommandFirst = 0x60;  // 0x60..0xF0: the commands below
// The sign of each command, by the high nibble from 6 on.
constexpr char volumeCommandSigns[] = "-+DUSVPLRM";
constexpr int volumeCommandShift = 4;

void hexByteWrite(uint8_t value, char* out) {
    out[0] = hexDigits[value >> 4];
    out[1] = hexDigits[value & 0x0F];
}

}  // namespace

void noteTextWrite(uint8_t note, char* out) {
    if (note == 0) {
        std::memcpy(out, "...", noteTextWidth);
    } else if (note == keyOffNote) {
        std::memcpy(out, "===", noteTextWidth);
    } else if (note <= highestNote) {
        // Notes count from 1, so note 49 has index 48: 48 % 12 = 0 gives "C-" and 48 / 12 = 4 the
        // octave, "C-4".
        const int index = note - 1;
        std::memcpy(out, trackerNoteNames[index % trackerNotesPerOctave], 2);
        out[2] = static_cast<char>('0' + index / trackerNotesPerOctave);
    } else {
        out[0] = '#';
        hexByteWrite(note, out + 1);
    }
}

void effectTextWrite(uint8_t effect, uint8_t param, char* out) {
    if (effect == 0 && param == 0) {
        std::memcpy(out, "...", effectTextWidth);
        return;
    }
    // Effect 0 with a parameter still counts as an effect: parameter 0x37 is written "037".
    out[0] = effect < effectCount ? trackerEffectDigits[effect] : '?';
    hexByteWrite(param, out + 1);
}

void volumeTextWrite(uint8_t volume, char* out) {
    if (volume < volumeSetFirst) {
        std::memcpy(out, "--", volumeTextWidth);
    } else if (volume < volumeCommandFirst) {
        hexByteWrite(static_cast<uint8_t>(volume - volumeSetFirst), out);
    } else {
        // For 0xA3, 0xA3 - 0x60 = 0x43, shifted down gives 4, the sign 'S', and the text is "S3".
        // 0xFF gives 9, the last sign.
        out[0] = volumeCommandSigns[(volume - volumeCommandFirst) >> volumeCommandShift];
        out[1] = hexDigits[volume & 0x0F];
    }
}

void cellTextWrite(const Cell& cell, char* out) {
    // Columns: note 0 to 2, instrument 4 and 5, volume 7 and 8, effect 10 to 12, with spaces
    // between.
    noteTextWrite(cell.note, out);
    out[3] = ' ';
    if (cell.instrument == 0) {
        std::memcpy(out + 4, "--", 2);
    } else {
        hexByteWrite(cell.instrument, out + 4);
    }
    out[6] = ' ';
    volumeTextWrite(cell.volume, out + 7);
    out[9] = ' ';
    effectTextWrite(cell.effect, cell.param, out + 10);
}
