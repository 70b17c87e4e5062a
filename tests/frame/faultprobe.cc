// A test program for the fault handler: the product's frame, console and
// platform with a main program of its own, which raises the fault that the
// environment variable VERSCAN_FAULT names (a routine of faultroutines.h, or
// an SSE case below).  Before the fault it writes to STDOUT, flushed:
//   fault $FIRST $LAST     the faulting instruction lies between the two
//   frames $A $B ...       the frame lines the report must show
// and then "unflushed" with a line end, left in STDOUT's buffer for the exit
// sequence to write out.  The console module's finalisation is followed by
// the line "console finalised".
//
// VERSCAN_FAULT=prefetch instead hands the handler access violations at
// prefetch instructions and writes "resumed" or "declined" and the bytes
// for each; then the run ends normally.
#include "faultroutines.h"

#include "frame/errorreport.h"
#include "frame/exit.h"
#include "frame/faults.h"
#include "frame/runerror.h"
#include "report/units.h"
#include "report/versionreport.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

uint32_t SSEMXCSR = 0x1F80;
float SSEA = 0;
float SSEB = 0;

namespace verscan {

// One SSE exception unmasked in MXCSR (all masked: 0x1F80) and a division
// that raises it.
struct SSECASE {
    const char* NAME;
    uint32_t MXCSR;
    float A;
    float B;
};

static const SSECASE SSECASES[] = {
    {"sse-invalid", 0x1F80 & ~0x0080u, 0.0f, 0.0f},
    {"sse-denormal", 0x1F80 & ~0x0100u, 1e-40f, 1.0f},
    {"sse-zerodivide", 0x1F80 & ~0x0200u, 1.0f, 0.0f},
    {"sse-overflow", 0x1F80 & ~0x0400u, FLT_MAX, 0.5f},
    {"sse-underflow", 0x1F80 & ~0x0800u, FLT_MIN, 4.0f},
    {"sse-inexact", 0x1F80 & ~0x1000u, 1.0f, 3.0f},
};

// Instruction bytes that the handler must take for a prefetch.
struct CODEBYTES {
    uint8_t LENGTH;
    uint8_t BYTES[7];
    bool REX; // 64-bit code only: in 32-bit code 0x40 to 0x4F are instructions
};

static const CODEBYTES PREFETCHES[] = {
    {3, {0x0F, 0x18, 0x00}, false},             // prefetchnta (eax)
    {3, {0x0F, 0x18, 0x08}, false},             // prefetcht0 (eax)
    {3, {0x0F, 0x0D, 0x00}, false},             // prefetch (eax)
    {3, {0x0F, 0x0D, 0x08}, false},             // prefetchw (eax)
    {4, {0x66, 0x0F, 0x18, 0x10}, false},       // operand size
    {5, {0x2E, 0x3E, 0x0F, 0x0D, 0x08}, false}, // segments
    {6, {0x64, 0x67, 0xF3, 0x0F, 0x18, 0x00}, false},
    {4, {0x41, 0x0F, 0x18, 0x08}, true},
    {5, {0x66, 0x48, 0x0F, 0x0D, 0x08}, true},
};

static void WRITETEXT(TEXTREC& t, const char* text)
{
    WRITESTRING(t, text, static_cast<uint32_t>(std::strlen(text)));
}

// " $XXXXXXXX", as the report writes addresses.
static void WRITEADDRESS(TEXTREC& t, const void* address)
{
    BACKTRACESTRING line;
    SYSBACKTRACESTR(const_cast<void*>(address), line);
    WRITESTRING(t, reinterpret_cast<const char*>(line.BYTES + 2), 10);
}

static void (*CONSOLEFINALROUTINE)() = nullptr;

static void MARKEDCONSOLEFINAL()
{
    if (CONSOLEFINALROUTINE != nullptr) {
        CONSOLEFINALROUTINE();
    }
    WRITETEXT(STDOUT, "console finalised");
    WRITELNEND(STDOUT);
}

static void PREFETCHTEST()
{
    static const char HEXDIGITS[] = "0123456789ABCDEF";
    for (const CODEBYTES& code : PREFETCHES) {
        if (code.REX && sizeof(void*) != 8) {
            continue;
        }
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = STATUS_ACCESS_VIOLATION;
        record.ExceptionAddress = const_cast<uint8_t*>(code.BYTES);
        CONTEXT context = {};
        EXCEPTION_DISPOSITION disposition = DEFAULT_HANDLER(&record, nullptr, &context, nullptr);
        WRITETEXT(STDOUT, disposition == ExceptionContinueExecution ? "resumed" : "declined");
        for (int i = 0; i < code.LENGTH; i++) {
            char hex[3] = {' ', HEXDIGITS[code.BYTES[i] >> 4], HEXDIGITS[code.BYTES[i] & 0xF]};
            WRITESTRING(STDOUT, hex, 3);
        }
        WRITELNEND(STDOUT);
    }
}

// The routine for a fault name; an SSE case also sets the routine's operands.
static const FAULTROUTINE* FINDFAULT(const char* name)
{
    for (const SSECASE& sse : SSECASES) {
        if (std::strcmp(name, sse.NAME) != 0) {
            continue;
        }
        SSEMXCSR = sse.MXCSR;
        SSEA = sse.A;
        SSEB = sse.B;
        name = "sse";
    }
    for (size_t i = 0; i < FAULTROUTINECOUNT; i++) {
        if (std::strcmp(name, FAULTROUTINES[i].NAME) == 0) {
            return &FAULTROUTINES[i];
        }
    }
    return nullptr;
}

[[noreturn]] void MAINPROGRAM()
{
    INITFINALENTRY& console = INITFINAL.ENTRIES[INITFINAL.COUNT - 1];
    CONSOLEFINALROUTINE = console.FINAL;
    console.FINAL = MARKEDCONSOLEFINAL;
    INITIALIZEUNITS();

    const char* name = std::getenv("VERSCAN_FAULT");
    if (name == nullptr) {
        name = "";
    }
    if (std::strcmp(name, "prefetch") == 0) {
        PREFETCHTEST();
        DO_EXIT();
    }
    const FAULTROUTINE* routine = FINDFAULT(name);
    if (routine == nullptr) {
        WRITETEXT(STDERR, "no such fault on this system: ");
        WRITETEXT(STDERR, name);
        WRITELNEND(STDERR);
        HALT(1);
    }

    WRITETEXT(STDOUT, "fault");
    WRITEADDRESS(STDOUT, routine->FIRST);
    WRITEADDRESS(STDOUT, routine->LAST);
    WRITELNEND(STDOUT);
    WRITETEXT(STDOUT, "frames");
    if (routine->RECURSIONRETURN != nullptr) {
        for (int line = 0; line <= MAX_FRAME_DUMP; line++) {
            WRITEADDRESS(STDOUT, routine->RECURSIONRETURN);
        }
    } else {
        WRITEADDRESS(STDOUT, __builtin_return_address(0));
    }
    WRITELNEND(STDOUT);
    WRITETEXT(STDOUT, "unflushed\r\n");

    routine->RAISE();
    WRITETEXT(STDERR, "no fault");
    WRITELNEND(STDERR);
    HALT(1);
}

} // namespace verscan
