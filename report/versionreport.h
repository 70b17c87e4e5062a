// The main program: lists the version numbers in "agidata.ovl".
#pragma once

#include "frame/shortstring.h"
#include "report/filevar.h"

#include <cstdint>

namespace verscan {

using VERSIONNUMTYPE = SHORTSTRING<9>;

// The main program's variables, with the values they start with.
struct VERSIONREPORTSTATETYPE {
    VERSIONNUMTYPE VERSIONNUMBUFFER;
    uint8_t BYTEBUFFER = 0;
    FILEVAR INFILE = {};
    bool ISVERNUM = false;
    int16_t X = 0;
    uint8_t VERLEN = 0;
};
extern VERSIONREPORTSTATETYPE VERSIONREPORTSTATE;
inline constexpr VERSIONNUMTYPE& VERSIONNUMBUFFER = VERSIONREPORTSTATE.VERSIONNUMBUFFER;
inline constexpr uint8_t& VERLEN = VERSIONREPORTSTATE.VERLEN;

// Sets VERLEN for the window in VERSIONNUMBUFFER: 0, 5 or 9.
void VERSIONTEST();

[[noreturn]] void MAINPROGRAM();

} // namespace verscan
