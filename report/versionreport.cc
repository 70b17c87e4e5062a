// The main program: reads "agidata.ovl" byte by byte through a window of
// nine bytes and writes every window that has the shape of a version number.
#include "report/versionreport.h"

#include "console/keyboard.h"
#include "frame/exit.h"
#include "frame/runerror.h"
#include "frame/textstream.h"
#include "report/filevar.h"
#include "report/units.h"

#include <cstring>

namespace verscan {

VERSIONREPORTSTATETYPE VERSIONREPORTSTATE;
static constexpr uint8_t& BYTEBUFFER = VERSIONREPORTSTATE.BYTEBUFFER;
static constexpr FILEVAR& INFILE = VERSIONREPORTSTATE.INFILE;
constexpr char INFILENAME[] = "agidata.ovl";
static constexpr bool& ISVERNUM = VERSIONREPORTSTATE.ISVERNUM;
static constexpr int16_t& X = VERSIONREPORTSTATE.X;

// The window's character at a computed index, range-checked first.  Inlined,
// so that a range error is reported at the statement that made the access.
__attribute__((always_inline)) static inline uint8_t WINDOWAT(int16_t index)
{
    if (static_cast<uint32_t>(static_cast<int32_t>(index)) > 9) {
        RANGEERROR();
    }
    return VERSIONNUMBUFFER[index];
}

// Clears ISVERNUM unless the character at X is a digit.  Each of the two
// comparisons reads the window through its own range check.
__attribute__((always_inline)) static inline void DIGITTEST()
{
    if (WINDOWAT(X) < '0') {
        ISVERNUM = false;
    } else if (WINDOWAT(X) > '9') {
        ISVERNUM = false;
    }
}

void VERSIONTEST()
{
    VERLEN = 0;
    ISVERNUM = true;
    if (VERSIONNUMBUFFER[2] != '.') {
        ISVERNUM = false;
        return;
    }
    if (VERSIONNUMBUFFER[1] < '0' || VERSIONNUMBUFFER[1] > '9') {
        ISVERNUM = false;
    }
    for (X = 3; X <= 5; X++) {
        DIGITTEST();
    }
    if (ISVERNUM && VERSIONNUMBUFFER[1] <= '2') {
        VERLEN = 5;
    }
    if (VERSIONNUMBUFFER[6] != '.') {
        ISVERNUM = false;
    }
    for (X = 7; X <= 9; X++) {
        DIGITTEST();
    }
    if (ISVERNUM) {
        VERLEN = 9;
    }
}

// Drops the oldest byte of the window and appends BYTEBUFFER.  Positions 1
// to 8 shift as one 64-bit word, read and written whole at the same place
// each time: a copy of the window one byte down would read, just after the
// last shift, eight bytes that two different writes have just written, which
// the processor cannot hand on from its store buffer and waits for.
static void SHIFTWINDOW()
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "position 1 is the word's low byte");
    uint64_t positions;
    std::memcpy(&positions, &VERSIONNUMBUFFER[1], 8);
    positions = positions >> 8 | static_cast<uint64_t>(VERSIONNUMBUFFER[9]) << 56;
    std::memcpy(&VERSIONNUMBUFFER[1], &positions, 8);
    VERSIONNUMBUFFER[9] = BYTEBUFFER;
}

// What the scan found at one byte of the file.
enum class SCANSTEP { ATEND, NOVERSION, VERSION };

// The end test and, before the end, the read of the next byte, the shift
// of the window and the version test.
__attribute__((always_inline)) static inline SCANSTEP SCANBYTE(FILEVAR& file)
{
    bool atEnd = EOF(file);
    IOCHECK();
    if (atEnd) {
        return SCANSTEP::ATEND;
    }
    TYPED_READ(1, file, &BYTEBUFFER);
    IOCHECK();
    SHIFTWINDOW();
    VERSIONTEST();
    return VERLEN == 0 ? SCANSTEP::NOVERSION : SCANSTEP::VERSION;
}

// The scan from the file's first byte to its end.  A byte's steps are
// written once (SCANBYTE) and compiled twice: once for a byte that
// NEXTBYTESERVED says takes the common way, where the compiler drops every
// test that it knows from that, and once for the others (the first byte of
// each block, the end test at the end, a file not read ahead, every byte on
// Windows).  Both copies
// make the same calls in the same order, so the choice changes the time
// alone.  Flattened, so that the file operations are inlined, across files,
// into each copy.  The two copies' calls of one I/O check's stop are the
// same code, which the compiler keeps once: each check still reports one
// address.  Called once, the routine is part of MAINPROGRAM in the program.
__attribute__((flatten)) static void SCANFILE(FILEVAR& file)
{
    for (;;) {
        SCANSTEP step;
        if (NEXTBYTESERVED(file)) {
            step = SCANBYTE(file);
        } else {
            step = SCANBYTE(file);
        }
        if (step == SCANSTEP::ATEND) {
            break;
        }
        if (step == SCANSTEP::NOVERSION) {
            continue;
        }
        for (X = 1; X <= VERLEN; X++) {
            WRITECHAR(OUTPUT, WINDOWAT(X));
            IOCHECK();
            WRITEEND(OUTPUT);
            IOCHECK();
        }
        WRITELNEND(OUTPUT);
        IOCHECK();
    }
}

void MAINPROGRAM()
{
    INITIALIZEUNITS();
    VERSIONNUMBUFFER.ASSIGNFROM("A_CDE_GHI");

    SHORTSTRING<255> name;
    name.ASSIGNFROM(INFILENAME);
    ASSIGN(INFILE, name);
    RESET(INFILE, 1);
    IOCHECK();

    // The loop's end tests and reads work on a copy of the file variable,
    // a local whose address no call outside them takes: no store of the
    // loop's (the byte into BYTEBUFFER, the window) and no call on a seldom
    // way (the file layer's general paths, the writes) can change it, so
    // the compiler keeps what it reads of it, the handle first, from one
    // byte to the next.  The copy goes back to INFILE before the close.
    FILEVAR file = INFILE;
    SCANFILE(file);
    INFILE = file;
    CLOSE(INFILE);
    IOCHECK();
    static constexpr char PROMPT[] = "Press any key to continue";
    WRITESTRING(OUTPUT, PROMPT, sizeof PROMPT - 1);
    IOCHECK();
    WRITELNEND(OUTPUT);
    IOCHECK();
    READKEY();
    DO_EXIT();
}

} // namespace verscan
