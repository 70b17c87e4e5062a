// CONSOLEREAD: line input for INPUT, with simple editing.  Keys come from
// READKEY; the echo goes through the rules of CONSOLEWRITE (control bytes,
// wrap, scroll), always into the console screen buffer.  It is the input
// operation of INPUT once the console module has bound it, but no run of
// verscan reaches it: the program reads no line, only one key.
//
// Keys: a character from 32 up (and Tab) is taken and echoed while the line
// has room; Backspace takes the last character back and blanks its cell;
// Enter ends the line with CR LF; Ctrl+Z ends input while CHECKEOF is true
// (the buffer then ends with the byte 26); keys without a character (0 and a
// code from READKEY) and the other control characters are ignored.
#include "console/console.h"

#include "console/keyboard.h"

namespace verscan {

static void ECHO(const char* bytes, uint32_t count)
{
    CONSOLEPUTBYTES(reinterpret_cast<const uint8_t*>(bytes), count);
}

void CONSOLEREAD(TEXTREC& t)
{
    // Room for the line and its CR LF.
    const uint32_t lineCapacity = t.BUFSIZE - 2;
    uint32_t length = 0;
    for (;;) {
        uint8_t key = READKEY();
        if (key == 0) {
            READKEY(); // the code of a key without a character
            continue;
        }
        if (key == 13) {
            t.BUFFER[length++] = '\r';
            t.BUFFER[length++] = '\n';
            ECHO("\r\n", 2);
            break;
        }
        if (key == 8) {
            if (length > 0) {
                length -= 1;
                ECHO("\b \b", 3);
            }
            continue;
        }
        if (key == 26 && CHECKEOF) {
            t.BUFFER[length++] = 26;
            break;
        }
        if (key < 32 && key != 9) {
            continue;
        }
        if (length < lineCapacity) {
            t.BUFFER[length++] = key;
            char echo = static_cast<char>(key);
            ECHO(&echo, 1);
        }
    }
    t.BUFPOS = 0;
    t.BUFEND = length;
}

} // namespace verscan
