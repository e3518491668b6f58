// A stream over a file on disk, for loading by name (songLoad): after
// useFileStream(), the name given to songLoad is the file's path. Each open
// reads the whole file; a file that cannot be opened or read does not open.
// To be told why a file did not load, use songLoadFile instead.
#pragma once

// Registers the file stream with setStreamCallbacks.
void useFileStream();
