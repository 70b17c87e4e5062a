// The run-time core's start-up and the standard streams.
#include "frame/standardstreams.h"

#include "frame/textstream.h"
#include "platform/winapi.h"

namespace verscan {

STANDARDSTREAMSSTATETYPE STANDARDSTREAMSSTATE;

// Binds a standard stream straight to a standard handle with the default
// handle driver.
static void BINDSTANDARDSTREAM(TEXTREC& t, ::HANDLE handle, int32_t mode)
{
    // This zeroes the whole record and marks it closed, so it has to precede the assignments
    // below.
    ASSIGNTEXT(t, u"");
    t.HANDLE = handle;
    t.MODE = mode;
    t.CLOSEFUNC = FILECLOSEFUNC;
    if (mode == MODE_OUTPUT) {
        t.INOUTFUNC = FILEWRITEFUNC;
        t.FLUSHFUNC = FILEWRITEFUNC;
        t.CODEPAGE = static_cast<uint16_t>(GetConsoleOutputCP());
    } else {
        t.INOUTFUNC = FILEREADFUNC;
        t.CODEPAGE = static_cast<uint16_t>(GetConsoleCP());
    }
}

void SYSINITSTDIO()
{
    STDINPUTHANDLE = GetStdHandle(STD_INPUT_HANDLE);
    STDOUTPUTHANDLE = GetStdHandle(STD_OUTPUT_HANDLE);
    STDERRORHANDLE = GetStdHandle(STD_ERROR_HANDLE);
    BINDSTANDARDSTREAM(INPUT, STDINPUTHANDLE, MODE_INPUT);
    BINDSTANDARDSTREAM(OUTPUT, STDOUTPUTHANDLE, MODE_OUTPUT);
    BINDSTANDARDSTREAM(ERROUTPUT, STDERRORHANDLE, MODE_OUTPUT);
    BINDSTANDARDSTREAM(STDOUT, STDOUTPUTHANDLE, MODE_OUTPUT);
    BINDSTANDARDSTREAM(STDERR, STDERRORHANDLE, MODE_OUTPUT);
}

void SYSFLUSHSTDIO()
{
    TEXTREC* const streams[] = {&OUTPUT, &ERROUTPUT, &STDOUT, &STDERR};
    for (TEXTREC* t : streams) {
        // FLUSHTEXT on a stream that is not open would store an I/O error, which would then stop
        // the flushes after it.
        if (t->MODE == MODE_OUTPUT) {
            FLUSHTEXT(*t);
        }
    }
}

void RUNTIMECOREINIT()
{
    DEFAULTSYSTEMCODEPAGE = static_cast<uint16_t>(GetACP());
    SYSINITSTDIO();
    INOUTRES = 0;
}

} // namespace verscan
