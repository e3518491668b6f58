/* The compo build formats text with the system C library (msvcrt) rather
 * than MinGW's own printf, which the C++ headers switch on for every C++
 * file and which would bring a formatter of its own into the executable.
 * These two stand in for the MinGW entry points that the C++ code calls.
 * msvcrt formats the player's values (integers, strings, and a time with two
 * decimals that is never halfway between two of them) as MinGW does. */
#include <stdarg.h>
#include <stdio.h>

int __cdecl __mingw_vfprintf(FILE* stream, const char* format, va_list arguments) {
    return vfprintf(stream, format, arguments);
}

/* msvcrt's _vsnprintf neither terminates a cut text nor counts what did not
 * fit; both are put right here. */
int __cdecl __mingw_vsnprintf(char* buffer, size_t capacity, const char* format, va_list arguments) {
    va_list counted;
    va_copy(counted, arguments);
    int written = _vsnprintf(buffer, capacity, format, arguments);
    if (capacity > 0 && (written < 0 || (size_t)written >= capacity)) {
        buffer[capacity - 1] = '\0';
        written = _vscprintf(format, counted);
    }
    va_end(counted);
    return written;
}
