// The console module: binds OUTPUT and INPUT to the console, draws text into
// the screen buffer inside the window found at set-up, and holds the break
// handler chain.
//
// Files: console.cc (module state, set-up, finalisation, the stream driver's
// open and close), write.cc (CONSOLEWRITE: runs, control actions, wrap,
// SCROLLWINDOWUP, and standard output that is no console), breakchain.cc
// (SYSSETCTRLBREAKHANDLER and the handlers), lineinput.cc (CONSOLEREAD, line
// input, which no run of verscan reaches: the program never reads INPUT).
#pragma once

#include "frame/textstream.h"
#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

extern uint8_t TEXTATTR;
extern uint32_t WINDMINX, WINDMINY, WINDMAXX, WINDMAXY;
extern bool CHECKBREAK;
extern bool CHECKEOF;
extern uint16_t SAVEDOUTPUTCP;
extern uint32_t CURSORX, CURSORY;
// True when standard output is a console screen buffer (GetConsoleMode
// succeeds on it).  The set-up asks once: the program never changes its
// standard handles.
extern bool OUTPUTISCONSOLE;

using TCTRLBREAKHANDLER = bool (*)(bool isBreak);
extern TCTRLBREAKHANDLER PREVBREAKHANDLER;
extern TCTRLBREAKHANDLER BREAKHANDLERSLOT;

// Module set-up and finalisation; the program's module table runs them,
// the set-up last and the finalisation first.
void CONSOLEINIT();
void CONSOLEFINAL();

void ASSIGNCRT(TEXTREC& t);
void CONSOLEOPEN(TEXTREC& t);
void CONSOLEWRITE(TEXTREC& t);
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
