// Processor faults on Linux x86-64: SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGTRAP (a breakpoint) become exception records with the Windows exception
// code and go to the registered handler, on a stack of their own so that a
// stack overflow can be handled too.  The same signals sent by a process
// (kill) are no fault: they end the process as other signals do.
#include "platform/system/exceptions.h"
#include "platform/system/handles-posix.h"
#include "platform/system/process.h"

#include <signal.h>
#include <ucontext.h>

#include <cstddef>

#if !defined(__x86_64__)
#error "the POSIX fault handling reads x86-64 signal contexts"
#endif

namespace {

EXCEPTION_REGISTRATION_RECORD* outermostHandler = nullptr;
char* stackTop = nullptr;

// Large enough for the handler and the whole exit sequence.
alignas(16) char signalStack[64 * 1024];

// The exception code for a signal and its si_code.
struct SignalException {
    int signal;
    int code;
    DWORD exception;
};

constexpr SignalException kSignalCodes[] = {
    {SIGFPE, FPE_INTDIV, STATUS_INTEGER_DIVIDE_BY_ZERO},
    {SIGFPE, FPE_INTOVF, STATUS_INTEGER_OVERFLOW},
    {SIGFPE, FPE_FLTDIV, STATUS_FLOAT_DIVIDE_BY_ZERO},
    {SIGFPE, FPE_FLTOVF, STATUS_FLOAT_OVERFLOW},
    {SIGFPE, FPE_FLTUND, STATUS_FLOAT_UNDERFLOW},
    {SIGFPE, FPE_FLTRES, STATUS_FLOAT_INEXACT_RESULT},
    {SIGFPE, FPE_FLTINV, STATUS_FLOAT_INVALID_OPERATION},
    {SIGFPE, FPE_FLTSUB, STATUS_ARRAY_BOUNDS_EXCEEDED},
    {SIGILL, ILL_PRVOPC, STATUS_PRIVILEGED_INSTRUCTION},
    {SIGBUS, BUS_ADRALN, STATUS_DATATYPE_MISALIGNMENT},
    {SIGTRAP, TRAP_TRACE, STATUS_SINGLE_STEP},
};

// The exception code for a signal whose si_code is not listed above.  A
// floating-point signal the kernel could not classify is reported the way
// Windows reports SSE exceptions: the saved MXCSR tells which it was.
constexpr SignalException kSignalDefaults[] = {
    {SIGSEGV, 0, STATUS_ACCESS_VIOLATION},   {SIGBUS, 0, STATUS_IN_PAGE_ERROR},
    {SIGILL, 0, STATUS_ILLEGAL_INSTRUCTION}, {SIGFPE, 0, STATUS_FLOAT_MULTIPLE_TRAPS},
    {SIGTRAP, 0, STATUS_BREAKPOINT},
};

// A stack overflow is a fault on an address just below the stack pointer
// (or anywhere between it and the stack's top): the stack could not grow.
bool IsStackOverflow(const siginfo_t& info, const greg_t* registers)
{
    constexpr uintptr_t kMargin = 64 * 1024;
    uintptr_t address = reinterpret_cast<uintptr_t>(info.si_addr);
    uintptr_t stackPointer = static_cast<uintptr_t>(registers[REG_RSP]);
    return address < reinterpret_cast<uintptr_t>(stackTop) && address + kMargin >= stackPointer;
}

DWORD ExceptionCodeOf(int signal, const siginfo_t& info, const greg_t* registers)
{
    if (signal == SIGSEGV && IsStackOverflow(info, registers))
        return STATUS_STACK_OVERFLOW;
    for (const SignalException& entry : kSignalCodes) {
        if (entry.signal == signal && entry.code == info.si_code)
            return entry.exception;
    }
    for (const SignalException& entry : kSignalDefaults) {
        if (entry.signal == signal)
            return entry.exception;
    }
    return STATUS_ACCESS_VIOLATION;
}

// An x87 exception is raised by the next waiting floating-point instruction
// after the one that caused it.  Like Windows, name the one that caused it;
// the FPU keeps its address.  A breakpoint instruction (INT3, one byte)
// leaves the instruction pointer after it; Windows names the breakpoint.
PVOID FaultAddressOf(int signal, const siginfo_t& info, const ucontext_t& machine)
{
    constexpr greg_t kX87Error = 16; // trap number of the x87 floating-point error
    const greg_t* registers = machine.uc_mcontext.gregs;
    if (signal == SIGFPE && registers[REG_TRAPNO] == kX87Error &&
        machine.uc_mcontext.fpregs != nullptr) {
        return reinterpret_cast<PVOID>(machine.uc_mcontext.fpregs->rip);
    }
    if (signal == SIGTRAP && info.si_code == SI_KERNEL) {
        return reinterpret_cast<PVOID>(registers[REG_RIP] - 1);
    }
    return reinterpret_cast<PVOID>(registers[REG_RIP]);
}

void OnFault(int signal, siginfo_t* info, void* data)
{
    // A fault under alignment checking leaves EFLAGS.AC set in the handler;
    // no code after the fault is written for it.
    asm volatile("pushfq\n\tandl $~0x40000, (%%rsp)\n\tpopfq" : : : "memory", "cc");

    if (info->si_code <= 0) {
        // Sent, not raised by an instruction: the process ends of it.
        if (posix::consoleHooks.dieOfSignal != nullptr)
            posix::consoleHooks.dieOfSignal(signal);
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }

    const ucontext_t* machine = static_cast<const ucontext_t*>(data);
    const greg_t* registers = machine->uc_mcontext.gregs;

    EXCEPTION_RECORD record = {};
    record.ExceptionCode = ExceptionCodeOf(signal, *info, registers);
    record.ExceptionAddress = FaultAddressOf(signal, *info, *machine);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // As on Windows: whether the access was a write, and its address.
        constexpr greg_t kWriteAccess = 2; // page fault error code bit 1
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = (registers[REG_ERR] & kWriteAccess) != 0 ? 1 : 0;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }

    CONTEXT context = {};
    context.Rip = static_cast<DWORD64>(registers[REG_RIP]);
    context.Rsp = static_cast<DWORD64>(registers[REG_RSP]);
    context.Rbp = static_cast<DWORD64>(registers[REG_RBP]);
    if (machine->uc_mcontext.fpregs != nullptr)
        context.MxCsr = machine->uc_mcontext.fpregs->mxcsr;

    EXCEPTION_DISPOSITION disposition =
        outermostHandler->Handler(&record, outermostHandler, &context, nullptr);
    if (disposition == ExceptionContinueExecution)
        return; // resumes where the fault left off

    // Declined: the fault ends the process as it would without a handler.
    // The signal is raised again rather than left to the instruction: a
    // breakpoint (SIGTRAP) has already been stepped over.  It is blocked in
    // this handler, so it ends the process as soon as the handler returns.
    if (posix::consoleHooks.shutdown != nullptr)
        posix::consoleHooks.shutdown();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

ExceptionHandlerRegistration::ExceptionHandlerRegistration(PEXCEPTION_ROUTINE handler)
{
    record_.Next = nullptr;
    record_.Handler = handler;
    outermostHandler = &record_;
    stackTop = static_cast<char*>(GetThreadStackTop());

    stack_t stack = {};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : posix::kFaultSignals)
        ::sigaction(signal, &action, nullptr);
}

void UnwindInnerHandlers(PVOID /*establisherFrame*/, EXCEPTION_RECORD* /*record*/) {}

void* ContextFramePointer(const CONTEXT& context)
{
    return reinterpret_cast<void*>(context.Rbp);
}

DWORD ContextMxcsr(const CONTEXT& context)
{
    return context.MxCsr;
}
