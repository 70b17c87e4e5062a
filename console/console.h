// The console module: binds OUTPUT and INPUT to the console, draws text into
// the screen buffer inside the window found at set-up, and holds the break
// handler chain.
//
// Files: console.cc (module state, set-up, finalisation, the stream driver's
// open and close), write.cc (CONSOLEWRITE: runs, control actions, wrap,
// SCROLLWINDOWUP, and standard output that is no console, a whole line a
// write), breakchain.cc (SYSSETCTRLBREAKHANDLER and the handlers),
// lineinput.cc (CONSOLEREAD, line input, which no run of verscan reaches: the
// program never reads INPUT).
#pragma once

#include "frame/textstream.h"
#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

using TCTRLBREAKHANDLER = bool (*)(bool isBreak);

// The module's variables, with the values they start with.
struct CONSOLESTATETYPE {
    uint8_t TEXTATTR = 0x07;
    // The window bounds, counted from 1; the set-up replaces these defaults.
    uint32_t WINDMINX = 1;
    uint32_t WINDMINY = 1;
    uint32_t WINDMAXX = 80;
    uint32_t WINDMAXY = 25;
    bool CHECKBREAK = true;
    bool CHECKEOF = false;
    uint16_t SAVEDOUTPUTCP = 0;
    uint32_t CURSORX = 1;
    uint32_t CURSORY = 1;
    // True when standard output is a console screen buffer (GetConsoleMode
    // succeeds on it).  The set-up asks once: the program never changes its
    // standard handles.
    bool OUTPUTISCONSOLE = false;
    TCTRLBREAKHANDLER PREVBREAKHANDLER = nullptr;
    TCTRLBREAKHANDLER BREAKHANDLERSLOT = nullptr;
};
extern CONSOLESTATETYPE CONSOLESTATE;
inline constexpr uint8_t& TEXTATTR = CONSOLESTATE.TEXTATTR;
inline constexpr uint32_t& WINDMINX = CONSOLESTATE.WINDMINX;
inline constexpr uint32_t& WINDMINY = CONSOLESTATE.WINDMINY;
inline constexpr uint32_t& WINDMAXX = CONSOLESTATE.WINDMAXX;
inline constexpr uint32_t& WINDMAXY = CONSOLESTATE.WINDMAXY;
inline constexpr bool& CHECKBREAK = CONSOLESTATE.CHECKBREAK;
inline constexpr bool& CHECKEOF = CONSOLESTATE.CHECKEOF;
inline constexpr uint16_t& SAVEDOUTPUTCP = CONSOLESTATE.SAVEDOUTPUTCP;
inline constexpr uint32_t& CURSORX = CONSOLESTATE.CURSORX;
inline constexpr uint32_t& CURSORY = CONSOLESTATE.CURSORY;
inline constexpr bool& OUTPUTISCONSOLE = CONSOLESTATE.OUTPUTISCONSOLE;
inline constexpr TCTRLBREAKHANDLER& PREVBREAKHANDLER = CONSOLESTATE.PREVBREAKHANDLER;
inline constexpr TCTRLBREAKHANDLER& BREAKHANDLERSLOT = CONSOLESTATE.BREAKHANDLERSLOT;

// Module set-up and finalisation; the program's module table runs them,
// the set-up last and the finalisation first.
void CONSOLEINIT();
void CONSOLEFINAL();

void ASSIGNCRT(TEXTREC& t);
void CONSOLEOPEN(TEXTREC& t);
void CONSOLEWRITE(TEXTREC& t);
// The flush of OUTPUT when standard output is no console: each whole line
// reaches the handle in one write once its line end is in the buffer, so
// that a reader sees whole lines as they are found and runs that share a
// pipe never cut each other's lines.  Writing whatever the buffer holds
// (when it is full, and at exit) stays CONSOLEWRITE's.
void CONSOLEWRITELINES(TEXTREC& t);
void CONSOLEREAD(TEXTREC& t);
void CONSOLECLOSE(TEXTREC& t);

TCTRLBREAKHANDLER SYSSETCTRLBREAKHANDLER(TCTRLBREAKHANDLER handler);
BOOL WINAPI CTRLEVENTHANDLER(DWORD eventType);
bool CONSOLEBREAKHANDLER(bool isBreak);

// ---- Parts of the driver, shared by its files and seen by the tests ------

// The flush operation of INPUT: does nothing.
void CONSOLENOFLUSH(TEXTREC& t);

// CONSOLEWRITE's work on the given bytes: the code page switched to the
// ANSI one, the cursor read, the runs and control actions, the cursor placed
// and the code page put back.  CONSOLEWRITE puts the buffer of OUTPUT
// through it; CONSOLEREAD its echo.
void CONSOLEPUTBYTES(const uint8_t* bytes, uint32_t count);

// Scrolls the window region found at set-up up one row.
void SCROLLWINDOWUP();

} // namespace verscan
