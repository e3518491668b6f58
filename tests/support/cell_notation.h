// Pattern cells written the way a tracker shows them:
//
//   cell("C-4 01 .. A02")   note C-4 (49), instrument 1, no volume byte, effect A (10), param 0x02
//   cell("=== .. 40 ...")   key-off (stored 255), volume-column byte 0x40
//   cell("...")             an empty cell; missing trailing fields are empty too
//
// Fields, separated by single spaces:
//   note        "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-" with an
//               octave 0..7 (C-0 is note 1, B-7 note 96); "===" or "^^^" key-off; "..." none
//   instrument  2 hex digits (1-based, as in the module) or ".."
//   volume      the raw volume-column byte as 2 hex digits, or ".."
//   effect      one character 0-9 or A-Z (effect 0..35) then 2 hex digits of parameter; "..." none
// Malformed text throws std::invalid_argument.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "module/song.h"

Cell cell(const char* text);

// One row of cells, one text per channel: row({"C-4 01 .. ...", "..."}).
std::vector<Cell> row(std::initializer_list<const char*> texts);

// Tracker name of a cell in the same notation, e.g. "C-4 01 .. A02" (for messages).
std::string cellText(const Cell& value);
