#include "platform/console.h"

#include <conio.h>
#include <windows.h>

namespace {

// _getch's first code of a two-code key (arrows, function keys).
constexpr int extendedKeyPrefix = 0x00;
constexpr int extendedKeyPrefixE0 = 0xE0;
constexpr DWORD noWait = 0;  // milliseconds
constexpr int arrowRightCode = 77;  // the second code of the arrow keys
constexpr int arrowLeftCode = 75;

}  // namespace

void consoleOpen() {}

void consoleClose() {}

// Nothing here changes the console for a restore to undo.
void consoleAlsoRestore(void (*)()) {}

bool consolePollKey(uint8_t* key) {
    // A wait that returns at once changes nothing on Windows; under wine it
    // lets input that reached the console's terminal show up to _kbhit.
    WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), noWait);
    if (!_kbhit()) return false;
    int code = _getch();
    // A two-code key yields its second code, as a terminal key's sequence
    // yields its last byte on Linux: only the ESC key itself gives 27.
    if ((code == extendedKeyPrefix || code == extendedKeyPrefixE0) && _kbhit()) {
        code = _getch();
        if (code == arrowRightCode) code = consoleKeyRight;
        if (code == arrowLeftCode) code = consoleKeyLeft;
    }
    *key = static_cast<uint8_t>(code);
    return true;
}
