#include "module/song.h"

// All fields zero: no data, length 0, volume 0, loop mode 0 (no loop); no
// samples and both envelopes off. Shared by every song, never written or freed.
Sample silentSample;
Instrument silentInstrument;
