// The outermost fault handler: a processor fault that no inner handler
// takes stops the run with a run-time error.
#pragma once

#include "platform/system/exceptions.h"

#include <cstdint>

namespace verscan {

// The run-time error number for a Windows exception code.  mxcsr is the
// fault's saved SSE control and status register, which decides for the
// codes that stand for several SSE exceptions at once.
uint16_t EXCEPTIONERRORNUMBER(DWORD code, DWORD mxcsr);

// Resumes after an access violation raised by a prefetch instruction;
// otherwise unwinds the inner handlers and stops the run with the error
// number, the faulting instruction's address and the frame at the fault.
EXCEPTION_DISPOSITION WINAPI DEFAULT_HANDLER(EXCEPTION_RECORD* record, PVOID establisherFrame,
                                             CONTEXT* context, PVOID dispatcherContext);

} // namespace verscan
