// The module table, start-up of the run-time core and the standard streams.
#include "frame/units.h"

#include "console/console.h"
#include "frame/textstream.h"
#include "platform/winapi.h"

namespace verscan {

uint16_t DEFAULTSYSTEMCODEPAGE;

// Binds a standard stream straight to a standard handle with the default
// handle driver.
static void BINDSTANDARDSTREAM(TEXTREC& t, ::HANDLE handle, int32_t mode)
{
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
        if (t->MODE == MODE_OUTPUT) FLUSHTEXT(*t);
    }
}

// Entry 1: the run-time core.  Memory needs no set-up of ours.
static void RUNTIMECOREINIT()
{
    DEFAULTSYSTEMCODEPAGE = static_cast<uint16_t>(GetACP());
    SYSINITSTDIO();
    INOUTRES = 0;
}

// Entries 2 to 4 hold a place in the order and have nothing to do.
static void RESOURCESUPPORTINIT() {}
static void DISKMODULEINIT() {}
static void RESOURCESTRINGSFINAL() {}

INITFINALTABLE INITFINAL = {
    5,
    0,
    {
        {RUNTIMECOREINIT, nullptr},
        {RESOURCESUPPORTINIT, nullptr},
        {DISKMODULEINIT, nullptr},
        {nullptr, RESOURCESTRINGSFINAL},
        {CONSOLEINIT, CONSOLEFINAL},
    },
};

void INITIALIZEUNITS()
{
    for (int32_t number = 1; number <= INITFINAL.COUNT; number++) {
        const INITFINALENTRY& entry = INITFINAL.ENTRIES[number - 1];
        if (entry.INIT != nullptr) entry.INIT();
        INITFINAL.COMPLETED = number;
    }
}

void FINALIZEUNITS()
{
    while (INITFINAL.COMPLETED > 0) {
        int32_t number = INITFINAL.COMPLETED;
        INITFINAL.COMPLETED = number - 1;
        const INITFINALENTRY& entry = INITFINAL.ENTRIES[number - 1];
        if (entry.FINAL != nullptr) entry.FINAL();
    }
}

} // namespace verscan
