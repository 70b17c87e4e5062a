// The run-time error report and the walk of the frame chain behind it.
#include "frame/errorreport.h"

#include "frame/runerror.h"
#include "platform/system/process.h"

namespace verscan {

ERRORREPORTSTATETYPE ERRORREPORTSTATE;

void SYSBACKTRACESTR(void* address, BACKTRACESTRING& result)
{
    static constexpr char HEXDIGITS[] = "0123456789ABCDEF";
    // The link-time address: the same on every run, and the one a
    // disassembly of the program shows.
    uint32_t value =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - GetProgramLoadBias());
    result.BYTES[0] = 11;
    result.BYTES[1] = ' ';
    result.BYTES[2] = ' ';
    result.BYTES[3] = '$';
    for (int i = 0; i < 8; i++) {
        result.BYTES[4 + i] = HEXDIGITS[(value >> (28 - 4 * i)) & 0xF];
    }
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
        if (returnAddress == nullptr) {
            return;
        }
        WRITEBACKTRACELINE(t, returnAddress);
        if (link == nullptr) {
            return;
        }
        current = link;
        count++;
        if (count > MAX_FRAME_DUMP && ISSTANDARDHANDLE(t.HANDLE)) {
            return;
        }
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

void WRITEREPORT(TEXTREC& t)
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

} // namespace verscan
