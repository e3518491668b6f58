// A command-line value that must be a whole number within bounds.
#pragma once

#include <cstdint>

// True, with *value set, when text is a decimal number from low to high and
// nothing else.
bool parseWholeNumber(const char* text, int32_t low, int32_t high, int32_t* value);
