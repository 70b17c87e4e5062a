// The main program: lists the version numbers in "agidata.ovl".
#pragma once

#include "frame/shortstring.h"

#include <cstdint>

namespace verscan {

using VERSIONNUMTYPE = SHORTSTRING<9>;

extern VERSIONNUMTYPE VERSIONNUMBUFFER;
extern uint8_t VERLEN;

// Sets VERLEN for the window in VERSIONNUMBUFFER: 0, 5 or 9.
void VERSIONTEST();

[[noreturn]] void MAINPROGRAM();

} // namespace verscan
