// Structured exception handling on 32-bit Windows: the chain of registration
// records starts at fs:[0], in the thread information block.
#include "platform/system/exceptions.h"

#include <cstring>

ExceptionHandlerRegistration::ExceptionHandlerRegistration(PEXCEPTION_ROUTINE handler)
{
    record_.Handler = handler;
    asm volatile("movl %%fs:0, %0" : "=r"(record_.Next));
    asm volatile("movl %0, %%fs:0" : : "r"(&record_) : "memory");
}

void UnwindInnerHandlers(PVOID establisherFrame, EXCEPTION_RECORD* record)
{
    // On x86 RtlUnwind returns to its caller; the target address is unused.
    RtlUnwind(establisherFrame, nullptr, record, nullptr);
    // RtlUnwind need not keep ebx, esi and edi.  Naming them here makes this
    // function save them on entry and restore them on return.
    asm volatile("" : : : "ebx", "esi", "edi", "memory");
}

void* ContextFramePointer(const CONTEXT& context)
{
    return reinterpret_cast<void*>(context.Ebp);
}

// The extended registers are the FXSAVE image; MXCSR is at offset 24.
DWORD ContextMxcsr(const CONTEXT& context)
{
    if ((context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) != CONTEXT_EXTENDED_REGISTERS)
        return 0;
    DWORD mxcsr;
    std::memcpy(&mxcsr, context.ExtendedRegisters + 24, sizeof mxcsr);
    return mxcsr;
}
