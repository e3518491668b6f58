// Pattern cells written as FastTracker 2 shows them, one cell in 13 columns:
//
//   "C-4 01 40 A0F"   note C-4, instrument 1, volume 0x40 (the volume column's
//                     byte 0x50), effect A with parameter 0x0F
//   "=== -- -- ..."   key-off
//   "... -- -- ..."   an empty cell: "..." for no note or effect, "--" for no
//                     instrument or volume
//
// The volume column's other commands are a sign and a hex digit: "-x" and
// "+x" volume slide down and up, "Dx" and "Ux" fine slide down and up, "Sx"
// vibrato speed, "Vx" vibrato, "Px" panning, "Lx" and "Rx" panning slide left
// and right, "Mx" tone portamento. (FastTracker 2 draws the fine slides and
// the panning slides as arrows; these letters stand for them in ASCII.)
#pragma once

#include <cstdint>

#include "module/song.h"

constexpr int trackerNotesPerOctave = 12;
constexpr const char* trackerNoteNames[trackerNotesPerOctave] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                                 "F#", "G-", "G#", "A-", "A#", "B-"};
// Effects 0..35 are written as one digit of these.
constexpr char trackerEffectDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr int noteTextWidth = 3;    // "C-4"
constexpr int effectTextWidth = 3;  // "A0F"
constexpr int volumeTextWidth = 2;  // "40"
constexpr int cellTextWidth = 13;   // "C-4 01 40 A0F"

// Each writes exactly its width of characters at out, without a terminator.
// A note 1..96 as its name and octave, 255 as "===", 0 as "..."; any other
// value (none loads) as '#' and two hex digits.
void noteTextWrite(uint8_t note, char* out);
// "..." for effect 0 with parameter 0 (nothing), '?' for an effect past Z.
void effectTextWrite(uint8_t effect, uint8_t param, char* out);
// The volume column's byte: 0x10..0x5F as the volume it sets, 0x60..0xFF as
// above, anything below 0x10 as "--".
void volumeTextWrite(uint8_t volume, char* out);
void cellTextWrite(const Cell& cell, char* out);
