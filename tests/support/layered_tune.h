// A small module for the tests of channel mutes and volumes: four channels
// that sound all through, each at its own pan, with new notes (a voice
// handed over to its partner), volume-column sets, volume and pan slides, so
// that the voices' gains change on many ticks. Speed 6, 882 frames a tick at
// 44100 Hz; eight rows of notes, then the rest of a 64-row pattern held, and
// the song loops.
#pragma once

#include <cstdint>
#include <vector>

constexpr int layeredTuneChannels = 4;

std::vector<uint8_t> layeredTune();
