// A stream over a file on disk, for the tools: after useFileStream(), the name
// given to songLoad is the file's path.
#pragma once

// Registers the file stream with setStreamCallbacks.
void useFileStream();

// errno of the last open or read that failed since the last open began; 0 if
// none. Tells a file that cannot be read apart from one that is not a module.
int fileStreamError();
// True when that error came from opening the file.
bool fileStreamOpenFailed();
