// Pitch and modulators: Amiga periods, vibrato, tremolo, auto-vibrato, tone
// portamento and tremor. Each records what it changed in updateFlags.
#pragma once

#include <cstdint>

#include "module/song.h"
#include "sequencer/channel.h"

// Period of a 0-based note with a signed finetune (-128..127) in the Amiga table.
int amigaPeriod(int note, int finetune);

// Waveforms, pure. Vibrato and tremolo take a phase of -32..31 and give 0..255
// (the sign is applied by the caller); the auto-vibrato takes 0..255 and gives -64..64.
// The selector is the two waveform bits of the waveControl nibble, or the
// instrument's vibratoType (above 3: no waveform, 0).
int vibratoWaveform(int selector, int phase);
int tremoloWaveform(int selector, int phase);
int autoVibratoWaveform(int vibratoType, int phase);

// Phase step of vibrato and tremolo, in 8-bit signed arithmetic, kept in -32..31.
int8_t advanceModulatorPhase(int8_t phase, uint8_t speed);

void applyVibrato(Channel* channel);
void applyTremolo(Channel* channel);
void applyAutoVibrato(Channel* channel, const Instrument* instrument);
void applyTonePortamento(Channel* channel);
void applyTremor(Channel* channel);
