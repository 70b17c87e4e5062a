// The outermost fault handler and its table of exception codes.
#include "frame/faults.h"

#include "frame/runerror.h"
#include "platform/system/process.h"

#include <cstddef>

namespace verscan {

struct EXCEPTIONERROR {
    DWORD CODE;
    uint16_t NUMBER;
};

constexpr EXCEPTIONERROR EXCEPTIONERRORS[] = {
    {STATUS_ACCESS_VIOLATION, 216},        {STATUS_ILLEGAL_INSTRUCTION, 216},
    {STATUS_ARRAY_BOUNDS_EXCEEDED, 201},   {STATUS_FLOAT_DENORMAL_OPERAND, 206},
    {STATUS_FLOAT_DIVIDE_BY_ZERO, 200},    {STATUS_FLOAT_INEXACT_RESULT, 207},
    {STATUS_FLOAT_INVALID_OPERATION, 207}, {STATUS_FLOAT_OVERFLOW, 205},
    {STATUS_FLOAT_STACK_CHECK, 207},       {STATUS_FLOAT_UNDERFLOW, 206},
    {STATUS_INTEGER_DIVIDE_BY_ZERO, 200},  {STATUS_INTEGER_OVERFLOW, 215},
    {STATUS_PRIVILEGED_INSTRUCTION, 218},  {STATUS_STACK_OVERFLOW, 202},
    {STATUS_CONTROL_C_EXIT, 217},
};

// The SSE exception flags of MXCSR in the order they are tested.
struct MXCSRFLAGERROR {
    DWORD FLAG;
    uint16_t NUMBER;
};

constexpr MXCSRFLAGERROR MXCSRFLAGERRORS[] = {
    {0x01, 207}, // invalid operation
    {0x02, 206}, // denormal
    {0x04, 200}, // division by zero
    {0x08, 205}, // overflow
    {0x10, 206}, // underflow
    {0x20, 207}, // precision
};

constexpr uint16_t UNKNOWNEXCEPTIONERROR = 255;

uint16_t EXCEPTIONERRORNUMBER(DWORD code, DWORD mxcsr)
{
    if (code == STATUS_FLOAT_MULTIPLE_FAULTS || code == STATUS_FLOAT_MULTIPLE_TRAPS) {
        for (const MXCSRFLAGERROR& entry : MXCSRFLAGERRORS) {
            if ((mxcsr & entry.FLAG) != 0) {
                return entry.NUMBER;
            }
        }
        return UNKNOWNEXCEPTIONERROR;
    }
    for (const EXCEPTIONERROR& entry : EXCEPTIONERRORS) {
        if (entry.CODE == code) {
            return entry.NUMBER;
        }
    }
    return UNKNOWNEXCEPTIONERROR;
}

// ---- The prefetch test ---------------------------------------------------

// Legacy prefixes; in 64-bit code REX bytes (0x40 to 0x4F) as well.  In
// 32-bit code those bytes are instructions that cannot fault on memory.
constexpr uint8_t INSTRUCTIONPREFIXES[] = {0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E,
                                           0x26, 0x64, 0x65, 0x66, 0x67};

static bool ISINSTRUCTIONPREFIX(uint8_t byte)
{
    for (uint8_t prefix : INSTRUCTIONPREFIXES) {
        if (byte == prefix) {
            return true;
        }
    }
    return sizeof(void*) == 8 && (byte & 0xF0) == 0x40;
}

// One byte of code, read without faulting: the address may be anything.
static bool READCODEBYTE(uintptr_t address, uint8_t& byte)
{
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), &byte, 1,
                             &read) &&
           read == 1;
}

// Whether the instruction at address is a prefetch: opcode 0F 0D or 0F 18
// after any prefixes.  The address may be null or near the end of the
// address space: it is counted as a number, not as a pointer.
static bool ISPREFETCH(const void* address)
{
    const uintptr_t LONGESTINSTRUCTION = 15;
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    uintptr_t at = start;
    uint8_t byte = 0;
    while (at - start < LONGESTINSTRUCTION && READCODEBYTE(at, byte) && ISINSTRUCTIONPREFIX(byte)) {
        at++;
    }
    uint8_t second = 0;
    return at - start + 2 <= LONGESTINSTRUCTION && READCODEBYTE(at, byte) && byte == 0x0F &&
           READCODEBYTE(at + 1, second) && (second == 0x0D || second == 0x18);
}

// ---- The handler ---------------------------------------------------------

EXCEPTION_DISPOSITION WINAPI DEFAULT_HANDLER(EXCEPTION_RECORD* record, PVOID establisherFrame,
                                             CONTEXT* context, PVOID /*dispatcherContext*/)
{
    // Called again while someone unwinds through it: nothing to clean up.
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    // Only x86 code has prefetches that fault; an arm64 prefetch (PRFM) never
    // does, and its bytes are no x86 opcodes.
    if (kCodeIsX86 && record->ExceptionCode == STATUS_ACCESS_VIOLATION &&
        ISPREFETCH(record->ExceptionAddress)) {
        return ExceptionContinueExecution;
    }
    uint16_t number = EXCEPTIONERRORNUMBER(record->ExceptionCode, ContextMxcsr(*context));
    void* address = record->ExceptionAddress;
    void* frame = ContextFramePointer(*context);
    UnwindInnerHandlers(establisherFrame, record);
    ERRORCODE = number;
    ERRORADDR = address;
    ERRORBASE = frame;
    HALT(number);
}

} // namespace verscan
