// STUB: replaced by the mixer.
#include "mixer/mixer.h"
void mixVoices(MixFrame*, int) {}
