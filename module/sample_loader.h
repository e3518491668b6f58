// The samples of one instrument: their 40-byte headers, then their data.
#pragma once

#include <cstdint>

#include "module/module_reader.h"
#include "module/song.h"

// Reads the instrument's sampleCount sample headers and then their data,
// giving each sample its record. False when memory runs out.
bool sampleLoadAll(ModuleReader& reader, const Song* song, Instrument* instrument,
                   int32_t instrumentIndex);
