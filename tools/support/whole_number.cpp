/*
 * Parses a bounded decimal integer with strtol, leaving *value untouched on refusal.
 */
#include "tools/support/whole_number.h"

#include <cerrno>
#include <cstdlib>

bool parseWholeNumber(const char* text, int32_t low, int32_t high, int32_t* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}
