// Pitch and modulators: Amiga periods, vibrato, tremolo, auto-vibrato, tone
// portamento and tremor. Each records what it changed in updateFlags.
#pragma once

#include "module/song.h"
#include "sequencer/channel.h"

int amigaPeriod(int note, int finetune);
void applyVibrato(Channel* channel);
void applyTremolo(Channel* channel);
void applyAutoVibrato(Channel* channel, const Instrument* instrument);
void applyTonePortamento(Channel* channel);
void applyTremor(Channel* channel);
