// Structured exception handling as the fault handler needs it: the Windows
// types (from <windows.h>, or seh-posix.h elsewhere) and the few things the
// systems do differently.  exceptions-win32.cc and exceptions-posix.cc
// implement it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/system/seh-posix.h"
#endif

// Makes handler the outermost exception handler of the calling thread for
// as long as the object lives.  The object holds the registration record,
// which Windows wants on the thread's stack: declare it as a local of a
// function that never returns.
//   Windows: the record is linked at the head of the thread's chain (fs:[0]);
//   every handler registered later is an inner one.
//   POSIX: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP, stack overflow
//   included, are caught on a stack of their own and handed to handler as
//   exception records with the Windows exception code; the same signals
//   sent by a process end it as the signal would.
class ExceptionHandlerRegistration {
public:
    explicit ExceptionHandlerRegistration(PEXCEPTION_ROUTINE handler);
    ExceptionHandlerRegistration(const ExceptionHandlerRegistration&) = delete;
    ExceptionHandlerRegistration& operator=(const ExceptionHandlerRegistration&) = delete;

private:
    EXCEPTION_REGISTRATION_RECORD record_;
};

// Called by the handler registered at establisherFrame: lets every handler
// registered after it clean up (RtlUnwind) and leaves it at the head of the
// chain.  POSIX has no inner handlers.
void UnwindInnerHandlers(PVOID establisherFrame, EXCEPTION_RECORD* record);

// The frame pointer at the fault.
void* ContextFramePointer(const CONTEXT& context);

// The SSE control and status register at the fault; 0 when not saved.
DWORD ContextMxcsr(const CONTEXT& context);
