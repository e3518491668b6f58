// The line songbox-play prints before each song: its place in the list, the
// file and the names the module's header gives (the song's own and the
// tracker's that saved it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Printable ASCII and well-formed UTF-8 as they are; control characters,
// DEL and bytes that are not UTF-8 as \xNN, and the backslash as \\, so that
// nothing a file holds can move the cursor or mislead about the bytes.
std::string safeText(const uint8_t* bytes, size_t count);

// A name field of the module's header (the song's or the tracker's, 20
// bytes): up to its first NUL, without trailing spaces, as safeText.
std::string songHeaderName(const char* field);

// "[2/5] path: "name" (tracker)", without the parentheses when the tracker
// has no name; number counts from 1; the names are read
// from the file's header, cut at the first NUL and their trailing spaces.
std::string songTitleLine(int number, int count, const char* path);
