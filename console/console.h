// The console module: binds OUTPUT and INPUT to the console, draws text into
// the screen buffer inside the window found at set-up, and holds the break
// handler chain.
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

using TCTRLBREAKHANDLER = bool (*)(bool isBreak);
extern TCTRLBREAKHANDLER PREVBREAKHANDLER;
extern TCTRLBREAKHANDLER BREAKHANDLERSLOT;

// Module set-up and finalisation (module table entry 5).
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

} // namespace verscan
