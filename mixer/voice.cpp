// STUB: replaced by the voice update.
#include "mixer/voice.h"
Voice voices[voiceTableSize];
void resetVoices() {}
void updateVoice(Channel*, Sample*, const Song*) {}
