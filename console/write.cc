// CONSOLEWRITE: the bytes of OUTPUT put into the console screen buffer at the
// cursor, one cell per call, inside the window found at set-up: text wraps
// at the window's right edge, and the window region scrolls up when the
// cursor passes its bottom row.  Bell, backspace, line feed and carriage
// return are acted on; every other byte takes a cell.  The console's cursor
// is placed once, at the end of each call.
#include "console/console.h"
#include "platform/api/compiler.h"

#include <cstring>

namespace verscan {

// Every console call takes the standard output handle as it is now.
static ::HANDLE OUTPUTHANDLE()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

static COORD CURSORCOORD()
{
    return COORD{static_cast<SHORT>(CURSORX - 1), static_cast<SHORT>(CURSORY - 1)};
}

void SCROLLWINDOWUP()
{
    SMALL_RECT source;
    source.Left = static_cast<SHORT>(WINDMINX - 1);
    source.Top = static_cast<SHORT>(WINDMINY); // the window's second row
    source.Right = static_cast<SHORT>(WINDMAXX - 1);
    source.Bottom = static_cast<SHORT>(WINDMAXY - 1);
    SMALL_RECT clip;
    clip.Left = static_cast<SHORT>(WINDMINX - 1);
    clip.Top = static_cast<SHORT>(WINDMINY - 1);
    clip.Right = static_cast<SHORT>(WINDMAXX - 1);
    clip.Bottom = static_cast<SHORT>(WINDMAXY - 1);
    COORD destination = {static_cast<SHORT>(WINDMINX - 1), static_cast<SHORT>(WINDMINY - 1)};
    CHAR_INFO fill = {};
    fill.Char.AsciiChar = ' ';
    fill.Attributes = TEXTATTR;
    ScrollConsoleScreenBufferA(OUTPUTHANDLE(), &source, &clip, destination, &fill);
}

// Below the window's bottom row the window scrolls until the cursor is on it.
static void SCROLLTOWINDOW()
{
    while (CURSORY > WINDMAXY) {
        SCROLLWINDOWUP();
        CURSORY -= 1;
    }
}

// ---- Ordinary bytes -----------------------------------------------------

// A run's bytes lie side by side in the buffer (a control byte ends a
// run), so the run is kept as where it starts there and its length.
struct PENDINGRUNTYPE {
    static constexpr uint32_t CAPACITY = 255;
    const uint8_t* BYTES;
    uint32_t LENGTH;
};

// Inline in its one caller, which runs it for nearly every byte written.
ALWAYS_INLINE static void PUTOUTRUN(const PENDINGRUNTYPE& run)
{
    WORD attribute = TEXTATTR; // bits 8 to 15 zero
    const uint8_t* const end = run.BYTES + run.LENGTH;
    for (const uint8_t* byte = run.BYTES; byte < end; byte++) {
        DWORD written = 0;
        const COORD at = CURSORCOORD(); // the cell of both calls
        WriteConsoleOutputCharacterA(OUTPUTHANDLE(), reinterpret_cast<LPCSTR>(byte), 1, at,
                                     &written);
        WriteConsoleOutputAttribute(OUTPUTHANDLE(), &attribute, 1, at, &written);
        CURSORX += 1;
        if (CURSORX > WINDMAXX) {
            CURSORX = WINDMINX;
            CURSORY += 1;
            SCROLLTOWINDOW();
        }
    }
}

// ---- Control bytes ------------------------------------------------------

static void BELL() {} // no sound, no cell

static void BACKSPACE()
{
    if (CURSORX > WINDMINX) {
        CURSORX -= 1; // the cell keeps its character
    }
}

static void LINEFEED()
{
    CURSORY += 1; // the column stays
}

static void CARRIAGERETURN()
{
    CURSORX = WINDMINX;
}

struct CONTROLACTION {
    uint8_t BYTE;
    void (*ACTION)();
};

constexpr CONTROLACTION CONTROLACTIONS[] = {
    {7, BELL},
    {8, BACKSPACE},
    {10, LINEFEED},
    {13, CARRIAGERETURN},
};

// The highest byte with an action: the bytes above it, nearly all that are
// written, need no search.
constexpr uint8_t HIGHESTCONTROL = [] {
    uint8_t highest = 0;
    for (const CONTROLACTION& control : CONTROLACTIONS) {
        highest = control.BYTE > highest ? control.BYTE : highest;
    }
    return highest;
}();

static const CONTROLACTION* CONTROLACTIONOF(uint8_t byte)
{
    if (byte > HIGHESTCONTROL) {
        return nullptr;
    }
    for (const CONTROLACTION& control : CONTROLACTIONS) {
        if (control.BYTE == byte) {
            return &control;
        }
    }
    return nullptr;
}

static void CARRYOUT(const CONTROLACTION& control)
{
    control.ACTION();
    if (CURSORX > WINDMAXX) {
        CURSORX = WINDMINX;
        CURSORY += 1;
    }
    SCROLLTOWINDOW();
}

// ---- One call -----------------------------------------------------------

void CONSOLEPUTBYTES(const uint8_t* bytes, uint32_t count)
{
    // The bytes are shown as characters of the process's ANSI code page.
    UINT oldCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(GetACP());

    // The cursor is read again at every call: something else may have moved it.
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(OUTPUTHANDLE(), &info);
    CURSORX = static_cast<uint32_t>(static_cast<int32_t>(info.dwCursorPosition.X) + 1);
    CURSORY = static_cast<uint32_t>(static_cast<int32_t>(info.dwCursorPosition.Y) + 1);

    // Runs of ordinary bytes, at most 255 each, and the control actions
    // between them.  A run is put out when it is full, before a control byte
    // and at the end, all from one place.
    const uint8_t* next = bytes;
    const uint8_t* const end = bytes + count;
    while (next < end) {
        PENDINGRUNTYPE run = {next, 0};
        while (next < end && run.LENGTH < PENDINGRUNTYPE::CAPACITY &&
               CONTROLACTIONOF(*next) == nullptr) {
            run.LENGTH++;
            next++;
        }
        if (run.LENGTH > 0) {
            PUTOUTRUN(run);
        }
        // The run ended at the end, when full, or at a control byte, which
        // is looked up again here: kept from the loop above, its action
        // would take a register through every call of the run.
        if (next < end) {
            if (const CONTROLACTION* control = CONTROLACTIONOF(*next)) {
                CARRYOUT(*control);
                next++;
            }
        }
    }

    SetConsoleCursorPosition(OUTPUTHANDLE(), CURSORCOORD());
    SetConsoleOutputCP(oldCodePage);
}

void CONSOLEWRITE(TEXTREC& t)
{
    // Standard output that is no console (a file, a pipe, a closed handle)
    // gets the bytes as the default handle driver writes them, and a failed
    // write is an I/O result: dropping them would end a run that lost its
    // output with status 0.  FILEWRITEFUNC empties the buffer.
    if (!OUTPUTISCONSOLE) {
        ::HANDLE own = t.HANDLE;
        t.HANDLE = OUTPUTHANDLE();
        FILEWRITEFUNC(t);
        t.HANDLE = own;
        return;
    }
    CONSOLEPUTBYTES(t.BUFFER, t.BUFPOS);
    t.BUFPOS = 0;
}

void CONSOLEWRITELINES(TEXTREC& t)
{
    // The whole lines held, up to the last byte of the last line end; what
    // follows it stays in the buffer until its own line end comes.
    const uint8_t lineEnd = t.LINEEND[t.LINEEND[0]];
    uint32_t whole = t.BUFPOS;
    while (whole > 0 && t.BUFFER[whole - 1] != lineEnd) {
        whole--;
    }
    if (whole == 0) {
        return;
    }
    const uint32_t rest = t.BUFPOS - whole;
    t.BUFPOS = whole;
    CONSOLEWRITE(t);
    std::memmove(t.BUFFER, t.BUFFER + whole, rest);
    t.BUFPOS = rest;
}

} // namespace verscan
