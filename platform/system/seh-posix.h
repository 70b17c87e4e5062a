// Structured exception handling types for the POSIX build: the members of
// the Windows types that the fault handler reads, under their Windows names.
// exceptions-posix.cc fills them from a signal.
#pragma once

#include "platform/api/winapi-posix.h"

#include <signal.h>

#include <cstdint>

typedef void* PVOID;
typedef uintptr_t ULONG_PTR;
typedef uint64_t DWORD64;

// Exception codes
#define STATUS_DATATYPE_MISALIGNMENT ((DWORD)0x80000002)
#define STATUS_BREAKPOINT ((DWORD)0x80000003)
#define STATUS_SINGLE_STEP ((DWORD)0x80000004)
#define STATUS_ACCESS_VIOLATION ((DWORD)0xC0000005)
#define STATUS_IN_PAGE_ERROR ((DWORD)0xC0000006)
#define STATUS_ILLEGAL_INSTRUCTION ((DWORD)0xC000001D)
#define STATUS_ARRAY_BOUNDS_EXCEEDED ((DWORD)0xC000008C)
#define STATUS_FLOAT_DENORMAL_OPERAND ((DWORD)0xC000008D)
#define STATUS_FLOAT_DIVIDE_BY_ZERO ((DWORD)0xC000008E)
#define STATUS_FLOAT_INEXACT_RESULT ((DWORD)0xC000008F)
#define STATUS_FLOAT_INVALID_OPERATION ((DWORD)0xC0000090)
#define STATUS_FLOAT_OVERFLOW ((DWORD)0xC0000091)
#define STATUS_FLOAT_STACK_CHECK ((DWORD)0xC0000092)
#define STATUS_FLOAT_UNDERFLOW ((DWORD)0xC0000093)
#define STATUS_INTEGER_DIVIDE_BY_ZERO ((DWORD)0xC0000094)
#define STATUS_INTEGER_OVERFLOW ((DWORD)0xC0000095)
#define STATUS_PRIVILEGED_INSTRUCTION ((DWORD)0xC0000096)
#define STATUS_STACK_OVERFLOW ((DWORD)0xC00000FD)
#define STATUS_CONTROL_C_EXIT ((DWORD)0xC000013A)
#define STATUS_FLOAT_MULTIPLE_FAULTS ((DWORD)0xC00002B4)
#define STATUS_FLOAT_MULTIPLE_TRAPS ((DWORD)0xC00002B5)

// EXCEPTION_RECORD.ExceptionFlags
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_UNWINDING 0x2
#define EXCEPTION_EXIT_UNWIND 0x4

#define EXCEPTION_MAXIMUM_PARAMETERS 15

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;

// The processor state at the fault: the few members of the Windows CONTEXT
// of the processor that are used, not its whole layout.
#if defined(__x86_64__)
struct CONTEXT {
    DWORD ContextFlags;
    DWORD MxCsr;
    DWORD64 Rsp;
    DWORD64 Rbp;
    DWORD64 Rip;
};
#elif defined(__aarch64__)
struct CONTEXT {
    DWORD ContextFlags;
    DWORD Fpcr;
    DWORD Fpsr;
    DWORD64 Fp; // x29, the frame pointer
    DWORD64 Lr; // x30, the link register
    DWORD64 Sp;
    DWORD64 Pc;
};
#else
#error "the POSIX fault handling reads x86-64 and arm64 signal contexts"
#endif
typedef CONTEXT* PCONTEXT;

enum EXCEPTION_DISPOSITION {
    ExceptionContinueExecution = 0,
    ExceptionContinueSearch = 1,
    ExceptionNestedException = 2,
    ExceptionCollidedUnwind = 3,
};

typedef EXCEPTION_DISPOSITION WINAPI EXCEPTION_ROUTINE(EXCEPTION_RECORD* ExceptionRecord,
                                                       PVOID EstablisherFrame,
                                                       CONTEXT* ContextRecord,
                                                       PVOID DispatcherContext);
typedef EXCEPTION_ROUTINE* PEXCEPTION_ROUTINE;

struct EXCEPTION_REGISTRATION_RECORD {
    EXCEPTION_REGISTRATION_RECORD* Next;
    PEXCEPTION_ROUTINE Handler;
};

namespace posix {

// The signals of processor faults: the fault handler's (exceptions-posix.cc);
// where none is installed, they end the process as other signals do.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

} // namespace posix
