// The console here is not drawn on whole: programs keep to plain lines.
#include "platform/screen.h"

bool screenInit() { return false; }

ScreenSize screenSize() { return {0, 0}; }

bool screenTakeResize() { return false; }

bool screenInForeground() { return false; }

bool screenTakeGivenBack() { return false; }

bool screenWrite(const char*, size_t, bool) { return false; }
