#include "tools/play/song_title.h"

#include <cstdio>
#include <cstring>

namespace {

// XM header fields, offsets from the start of the file.
constexpr size_t moduleNameOffset = 17;
constexpr size_t trackerNameOffset = 38;
constexpr size_t headerNameBytes = 20;
constexpr size_t titleHeaderBytes = trackerNameOffset + headerNameBytes;  // 58

// Bytes of the UTF-8 sequence that starts with lead, or 0 for a byte that
// cannot start one (overlong two-byte leads C0 and C1, F5 and above).
size_t utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether bytes[0..length) is one well-formed UTF-8 sequence of a printable
// character: no overlong form, no surrogate, nothing above U+10FFFF, and no
// C1 control (U+0080..U+009F).
bool wellFormedUtf8(const uint8_t* bytes, size_t length) {
    for (size_t i = 1; i < length; ++i)
        if ((bytes[i] & 0xC0) != 0x80) return false;
    const uint8_t lead = bytes[0];
    const uint8_t second = bytes[1];
    if (length == 2) return !(lead == 0xC2 && second < 0xA0);
    if (length == 3) return !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    return !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
}

void appendEscaped(std::string* text, uint8_t byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    *text += escaped;
}

}  // namespace

std::string songHeaderName(const char* field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(field);
    size_t length = 0;
    while (length < headerNameBytes && bytes[length] != 0) ++length;
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return safeText(bytes, length);
}

std::string safeText(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count;) {
        const uint8_t byte = bytes[i];
        if (byte == '\\') {
            text += "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
            ++i;
        } else if (size_t length = utf8Length(byte); length > 0 && i + length <= count &&
                                                     wellFormedUtf8(bytes + i, length)) {
            text.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        } else {
            appendEscaped(&text, byte);
            ++i;
        }
    }
    return text;
}

std::string songTitleLine(int number, int count, const char* path) {
    uint8_t header[titleHeaderBytes] = {};
    if (std::FILE* file = std::fopen(path, "rb")) {
        [[maybe_unused]] size_t got = std::fread(header, 1, sizeof header, file);
        std::fclose(file);
    }
    const std::string name = songHeaderName(reinterpret_cast<const char*>(header + moduleNameOffset));
    const std::string tracker = songHeaderName(reinterpret_cast<const char*>(header + trackerNameOffset));
    const std::string shownPath = safeText(reinterpret_cast<const uint8_t*>(path), std::strlen(path));
    return "[" + std::to_string(number) + "/" + std::to_string(count) + "] " + shownPath +
           ": \"" + name + "\"" + (tracker.empty() ? "" : " (" + tracker + ")");
}
