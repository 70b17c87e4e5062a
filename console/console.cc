// The console module's state, its set-up and finalisation, and the stream
// driver's assign, open and close.  The set-up binds OUTPUT and INPUT to the
// console driver, so every write statement on OUTPUT ends in CONSOLEWRITE;
// the finalisation puts the console output code page back.
#include "console/console.h"

#include "console/keyboard.h"
#include "frame/runerror.h"

namespace verscan {

CONSOLESTATETYPE CONSOLESTATE;

void CONSOLEINIT()
{
    // The console window comes to the front: the program has no window of its own.
    SetActiveWindow(nullptr);

    SAVEDOUTPUTCP = static_cast<uint16_t>(GetConsoleOutputCP());

    // Colours and window, read once: the driver keeps the text inside the
    // window as it stands now.  A failed query (no console) leaves the zeros.
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    TEXTATTR = static_cast<uint8_t>(info.wAttributes & 0xFF);
    WINDMINX = static_cast<uint32_t>(static_cast<int32_t>(info.srWindow.Left) + 1);
    WINDMINY = static_cast<uint32_t>(static_cast<int32_t>(info.srWindow.Top) + 1);
    WINDMAXX = static_cast<uint32_t>(static_cast<int32_t>(info.srWindow.Right) + 1);
    WINDMAXY = static_cast<uint32_t>(static_cast<int32_t>(info.srWindow.Bottom) + 1);
    DWORD outputMode = 0;
    OUTPUTISCONSOLE = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &outputMode) != FALSE;

    ALTNUMACTIVE = false;
    ALTNUMCODE = 0;

    ASSIGNCRT(OUTPUT);
    REWRITETEXT(OUTPUT);
    IOCHECK();
    OUTPUT.HANDLE = GetStdHandle(STD_OUTPUT_HANDLE);

    ASSIGNCRT(INPUT);
    RESETTEXT(INPUT);
    IOCHECK();
    INPUT.HANDLE = GetStdHandle(STD_INPUT_HANDLE);

    // Processed input off: Ctrl+C becomes a key for the key wait instead of
    // a control event.  The module tests the result of no console call.
    DWORD mode = 0;
    GetConsoleMode(INPUT.HANDLE, &mode);
    SetConsoleMode(INPUT.HANDLE, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));

    // The break handler declines every control event, so that Ctrl+Break and
    // the closing of the console end the process at once.
    PREVBREAKHANDLER = SYSSETCTRLBREAKHANDLER(CONSOLEBREAKHANDLER);
    CHECKBREAK = true;
}

void CONSOLEFINAL()
{
    SetConsoleOutputCP(SAVEDOUTPUTCP);
}

void ASSIGNCRT(TEXTREC& t)
{
    ASSIGNTEXT(t, u"");
    t.OPENFUNC = CONSOLEOPEN;
}

void CONSOLENOFLUSH(TEXTREC&) {}

void CONSOLEOPEN(TEXTREC& t)
{
    if (t.MODE == MODE_OUTPUT) {
        t.INOUTFUNC = CONSOLEWRITE;
        t.FLUSHFUNC = OUTPUTISCONSOLE ? CONSOLEWRITE : CONSOLEWRITELINES;
    } else {
        t.MODE = MODE_INPUT;
        t.INOUTFUNC = CONSOLEREAD;
        t.FLUSHFUNC = CONSOLENOFLUSH;
    }
    t.CLOSEFUNC = CONSOLECLOSE;
}

void CONSOLECLOSE(TEXTREC& t)
{
    t.MODE = MODE_CLOSED;
}

} // namespace verscan
