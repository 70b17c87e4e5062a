// Processor faults on Linux x86-64: SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGTRAP (a breakpoint) become exception records with the Windows exception
// code and go to the registered handler, on a stack of their own so that a
// stack overflow can be handled too; the handler runs after the signal
// handler has returned, so that it may do what a signal handler may not.  The same signals sent by
// a process (kill) are no fault: they end the process as other signals do.
#include "platform/system/exceptions.h"

#include "platform/api/compiler.h"
#include "platform/system/handles-posix.h"
#include "platform/system/process.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(__x86_64__)
#error "the POSIX fault handling reads x86-64 signal contexts"
#endif

namespace {

EXCEPTION_REGISTRATION_RECORD* outermostHandler = nullptr;
char* stackTop = nullptr;

// Large enough for the handler, and then for the continuation that handles
// the fault with the whole exit sequence.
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

// Ends the process of the signal, as without a handler.
void DieOf(int signal)
{
    if (posix::consoleHooks.dieOfSignal != nullptr)
        posix::consoleHooks.dieOfSignal(signal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The fault that the continuation handles, as the signal handler left it.
struct PendingFault {
    int signal;
    EXCEPTION_RECORD record;
    CONTEXT context;
    // The machine state to resume, should the handler accept the fault.
    gregset_t registers;
    _libc_fpstate floatingPoint;
    bool hasFloatingPoint;
    sigset_t mask;
};
PendingFault pending;

// Set while the continuation runs; resuming set as well: a breakpoint asks
// the signal handler to load the pending fault's machine state.
volatile sig_atomic_t continuing = 0;
volatile sig_atomic_t resuming = 0;

// The handling of a fault, outside the signal handler: the registered
// handler and the exit sequence it runs allocate, take locks and write,
// which a signal handler may not.  The signal handler sends the faulting
// thread here, on the fault stack, with the signal mask of the fault.
[[noreturn]] void ContinueAfterFault()
{
    EXCEPTION_DISPOSITION disposition =
        outermostHandler->Handler(&pending.record, outermostHandler, &pending.context, nullptr);
    if (disposition == ExceptionContinueExecution) {
        // Resumes where the fault left off: only a signal handler can load
        // the whole machine state again, so a breakpoint calls on it.
        resuming = 1;
        asm volatile("int3" : : : "memory");
        __builtin_unreachable();
    }

    // Declined: the fault ends the process as it would without a handler.
    // The signal is raised again rather than left to the instruction: a
    // breakpoint (SIGTRAP) has already been stepped over.
    if (posix::consoleHooks.shutdown != nullptr)
        posix::consoleHooks.shutdown();
    ::signal(pending.signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, pending.signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(pending.signal);
    ::_exit(128 + pending.signal); // not reached: the signal has ended the process
}

// Loads the pending fault's machine state into the context that the signal
// handler returns to.
void ResumePendingFault(ucontext_t& machine)
{
    std::memcpy(machine.uc_mcontext.gregs, pending.registers, sizeof pending.registers);
    if (pending.hasFloatingPoint && machine.uc_mcontext.fpregs != nullptr)
        *machine.uc_mcontext.fpregs = pending.floatingPoint;
    machine.uc_sigmask = pending.mask;
    resuming = 0;
    continuing = 0;
}

// Records the fault and sends the thread on to ContinueAfterFault: only
// what a signal handler may do happens here.
SIGNAL_HANDLER void OnFault(int signal, siginfo_t* info, void* data)
{
    // A fault under alignment checking leaves EFLAGS.AC set in the handler;
    // no code after the fault is written for it.
    asm volatile("pushfq\n\tandl $~0x40000, (%%rsp)\n\tpopfq" : : : "memory", "cc");

    if (info->si_code <= 0) {
        DieOf(signal); // sent, not raised by an instruction
        return;
    }
    ucontext_t* machine = static_cast<ucontext_t*>(data);
    greg_t* registers = machine->uc_mcontext.gregs;
    if (resuming && signal == SIGTRAP) {
        ResumePendingFault(*machine);
        return;
    }
    if (continuing) {
        DieOf(signal); // a fault while the last one is handled
        return;
    }

    pending.signal = signal;
    pending.record = {};
    pending.record.ExceptionCode = ExceptionCodeOf(signal, *info, registers);
    pending.record.ExceptionAddress = FaultAddressOf(signal, *info, *machine);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // As on Windows: whether the access was a write, and its address.
        constexpr greg_t kWriteAccess = 2; // page fault error code bit 1
        pending.record.NumberParameters = 2;
        pending.record.ExceptionInformation[0] = (registers[REG_ERR] & kWriteAccess) != 0 ? 1 : 0;
        pending.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }

    pending.context = {};
    pending.context.Rip = static_cast<DWORD64>(registers[REG_RIP]);
    pending.context.Rsp = static_cast<DWORD64>(registers[REG_RSP]);
    pending.context.Rbp = static_cast<DWORD64>(registers[REG_RBP]);
    pending.hasFloatingPoint = machine->uc_mcontext.fpregs != nullptr;
    if (pending.hasFloatingPoint) {
        pending.context.MxCsr = machine->uc_mcontext.fpregs->mxcsr;
        pending.floatingPoint = *machine->uc_mcontext.fpregs;
    }
    std::memcpy(pending.registers, registers, sizeof pending.registers);
    pending.mask = machine->uc_sigmask;

    // On to the continuation once the handler returns, at the top of the
    // fault stack (after a stack overflow the thread's own stack has no room
    // left), as if called from nowhere.  The kernel counts the fault stack in
    // use while the stack pointer is on it: a fault in the continuation is
    // handled below it.
    continuing = 1;
    uintptr_t top = reinterpret_cast<uintptr_t>(signalStack + sizeof signalStack) & ~uintptr_t{15};
    top -= sizeof(void*);
    *reinterpret_cast<void**>(top) = nullptr;
    registers[REG_RSP] = static_cast<greg_t>(top);
    registers[REG_RIP] = reinterpret_cast<greg_t>(&ContinueAfterFault);
    // Without the fault's alignment checking (AC), single steps (TF) and
    // downward string operations (DF), which no code there is written for.
    constexpr greg_t kTrap = 0x100, kDirection = 0x400, kAlignmentCheck = 0x40000;
    registers[REG_EFL] &= ~(kTrap | kDirection | kAlignmentCheck);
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
