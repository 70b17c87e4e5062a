// The run-time error stop, the report it writes and the exit sequence.
#include "frame/runerror.h"

#include "frame/units.h"

namespace verscan {

uint16_t ERRORCODE = 0;
void* ERRORADDR = nullptr;
void* ERRORBASE = nullptr;
int32_t operatingsystem_result = 0;
void (*EXITPROC)() = nullptr;
bool WRITEERRORSTOSTDERR = true;
uint16_t MAX_FRAME_DUMP = 8;
void* STACKTOP = nullptr;
void (*BACKTRACESTRFUNC)(void* address, BACKTRACESTRING& result) = SYSBACKTRACESTR;

// The frame of the function that called the one this is written in: with
// frame pointers kept, the first word of a frame is the caller's frame.
#define CALLERFRAME() (*static_cast<void**>(__builtin_frame_address(0)))

// Kept from analysis across routines, too: found never to return, its calls
// would be merged into one, and every check would report the same address.
__attribute__((noipa)) void IOCHECKSTOP()
{
    uint16_t number = INOUTRES;
    INOUTRES = 0;
    HANDLEERRORADDRFRAME(number, __builtin_return_address(0), CALLERFRAME());
}

__attribute__((noinline)) void RANGEERROR()
{
    HANDLEERRORADDRFRAME(201, __builtin_return_address(0), CALLERFRAME());
}

__attribute__((noinline)) void HANDLEERROR(int32_t number)
{
    HANDLEERRORADDRFRAME(number, __builtin_return_address(0), CALLERFRAME());
}

void HANDLEERRORADDRFRAME(int32_t number, void* address, void* frame)
{
    ERRORCODE = static_cast<uint16_t>(number);
    ERRORADDR = address;
    ERRORBASE = frame;
    HALT(ERRORCODE);
}

__attribute__((noinline)) void RUNERROR(uint16_t number)
{
    ERRORCODE = number;
    ERRORADDR = __builtin_return_address(0);
    ERRORBASE = CALLERFRAME();
    HALT(ERRORCODE);
}

void HALT(int32_t exitCode)
{
    operatingsystem_result = exitCode;
    DO_EXIT();
}

// ---- The report ---------------------------------------------------------

void SYSBACKTRACESTR(void* address, BACKTRACESTRING& result)
{
    static const char HEXDIGITS[] = "0123456789ABCDEF";
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    result.BYTES[0] = 11;
    result.BYTES[1] = ' ';
    result.BYTES[2] = ' ';
    result.BYTES[3] = '$';
    for (int i = 0; i < 8; i++) result.BYTES[4 + i] = HEXDIGITS[(value >> (28 - 4 * i)) & 0xF];
}

static void WRITEBACKTRACELINE(TEXTREC& t, void* address)
{
    BACKTRACESTRING line;
    BACKTRACESTRFUNC(address, line);
    WRITESTRING(t, reinterpret_cast<const char*>(line.BYTES + 1), line.BYTES[0]);
    WRITELNEND(t);
}

// A word of a frame, or null when it does not lie on the used part of the stack.
static void* READFRAMEWORD(void* frame, int index)
{
    void** word = static_cast<void**>(frame) + index;
    if (static_cast<void*>(word) < GetStackPointer() || static_cast<void*>(word + 1) > STACKTOP) {
        return nullptr;
    }
    return *word;
}

void DUMP_STACK(TEXTREC& t, void* frame, void* address)
{
    (void)address; // the first two lines of the report already name it
    uint16_t count = 0;
    void* previous = __builtin_frame_address(0);
    void* current = frame;
    while (current > previous && current < STACKTOP) {
        previous = current;
        void* link = READFRAMEWORD(current, 0);
        void* returnAddress = READFRAMEWORD(current, 1);
        if (returnAddress == nullptr) return;
        WRITEBACKTRACELINE(t, returnAddress);
        if (link == nullptr) return;
        current = link;
        count++;
        if (count > MAX_FRAME_DUMP && ISSTANDARDHANDLE(t.HANDLE)) return;
    }
}

static void WRITEDECIMAL(TEXTREC& t, uint32_t value)
{
    char digits[10];
    int length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    WRITESTRING(t, digits + sizeof digits - length, length);
}

static void WRITEREPORT(TEXTREC& t)
{
    BACKTRACESTRING address;
    SYSBACKTRACESTR(ERRORADDR, address);
    WRITESTRING(t, "Runtime error ", 14);
    WRITEDECIMAL(t, ERRORCODE);
    WRITESTRING(t, " at $", 5);
    WRITESTRING(t, reinterpret_cast<const char*>(address.BYTES + 4), 8);
    WRITELNEND(t);
    WRITEBACKTRACELINE(t, ERRORADDR);
    DUMP_STACK(t, ERRORBASE, ERRORADDR);
    WRITELNEND(t);
}

// ---- The exit sequence --------------------------------------------------

void DO_EXIT()
{
    while (EXITPROC != nullptr) {
        INOUTRES = 0;
        void (*procedure)() = EXITPROC;
        EXITPROC = nullptr;
        procedure();
    }
    TEXTREC& reportStream = WRITEERRORSTOSTDERR ? STDERR : STDOUT;
    if (ERRORADDR != nullptr) WRITEREPORT(reportStream);
    SYSFLUSHSTDIO();
    FINALIZEUNITS();
    ExitProcess(static_cast<UINT>(operatingsystem_result));
}

} // namespace verscan
