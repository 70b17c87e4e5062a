// Processor faults on Linux (x86-64 and arm64): SIGSEGV, SIGBUS, SIGILL, SIGFPE and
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

// ---- The machine state of a signal, per processor -------------------------
//
// What the rest reads of a signal's context and changes in it: the stack
// pointer, the faulting instruction, whether an access was a write, the
// CONTEXT for the handler, the state to resume, and the jump to the
// continuation.

#if defined(__x86_64__)

// The machine state to resume, should the handler accept the fault.
struct SavedMachine {
    gregset_t registers;
    _libc_fpstate floatingPoint;
    bool hasFloatingPoint;
};

uintptr_t StackPointerOf(const ucontext_t& machine)
{
    return static_cast<uintptr_t>(machine.uc_mcontext.gregs[REG_RSP]);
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

// Bit 1 of the page fault's error code.
bool IsWriteAccess(const ucontext_t& machine)
{
    constexpr greg_t kWriteAccess = 2;
    return (machine.uc_mcontext.gregs[REG_ERR] & kWriteAccess) != 0;
}

void FillContext(CONTEXT& context, const ucontext_t& machine)
{
    const greg_t* registers = machine.uc_mcontext.gregs;
    context.Rip = static_cast<DWORD64>(registers[REG_RIP]);
    context.Rsp = static_cast<DWORD64>(registers[REG_RSP]);
    context.Rbp = static_cast<DWORD64>(registers[REG_RBP]);
    if (machine.uc_mcontext.fpregs != nullptr)
        context.MxCsr = machine.uc_mcontext.fpregs->mxcsr;
}

void SaveMachine(SavedMachine& saved, int /*signal*/, const siginfo_t& /*info*/,
                 const ucontext_t& machine)
{
    std::memcpy(saved.registers, machine.uc_mcontext.gregs, sizeof saved.registers);
    saved.hasFloatingPoint = machine.uc_mcontext.fpregs != nullptr;
    if (saved.hasFloatingPoint)
        saved.floatingPoint = *machine.uc_mcontext.fpregs;
}

void RestoreMachine(ucontext_t& machine, const SavedMachine& saved)
{
    std::memcpy(machine.uc_mcontext.gregs, saved.registers, sizeof saved.registers);
    if (saved.hasFloatingPoint && machine.uc_mcontext.fpregs != nullptr)
        *machine.uc_mcontext.fpregs = saved.floatingPoint;
}

// Returns from the signal handler into fn on the stack whose top is given,
// as if fn were called from nowhere: no return address.
void SendTo(ucontext_t& machine, uintptr_t top, void (*fn)())
{
    greg_t* registers = machine.uc_mcontext.gregs;
    top -= sizeof(void*);
    *reinterpret_cast<void**>(top) = nullptr;
    registers[REG_RSP] = static_cast<greg_t>(top);
    registers[REG_RIP] = reinterpret_cast<greg_t>(fn);
    // Without the fault's alignment checking (AC), single steps (TF) and
    // downward string operations (DF), which no code there is written for.
    constexpr greg_t kTrap = 0x100, kDirection = 0x400, kAlignmentCheck = 0x40000;
    registers[REG_EFL] &= ~(kTrap | kDirection | kAlignmentCheck);
}

// A fault under alignment checking leaves EFLAGS.AC set in the handler; no
// code after the fault is written for it.
inline void ClearAlignmentCheck()
{
    asm volatile("pushfq\n\tandl $~0x40000, (%%rsp)\n\tpopfq" : : : "memory", "cc");
}

[[noreturn]] inline void Breakpoint()
{
    asm volatile("int3" : : : "memory");
    __builtin_unreachable();
}

#elif defined(__aarch64__)

// The general registers, the stack pointer, the program counter, the flags
// and the floating-point record (its status and control registers and the
// vector registers); a larger vector state (SVE) is not kept.
struct SavedMachine {
    uint64_t registers[31];
    uint64_t sp;
    uint64_t pc;
    uint64_t pstate;
    unsigned char floatingPoint[528];
    bool hasFloatingPoint;
};

uintptr_t StackPointerOf(const ucontext_t& machine)
{
    return static_cast<uintptr_t>(machine.uc_mcontext.sp);
}

// A breakpoint (BRK) leaves the program counter at it; every other fault
// names its own instruction too.
PVOID FaultAddressOf(int /*signal*/, const siginfo_t& /*info*/, const ucontext_t& machine)
{
    return reinterpret_cast<PVOID>(machine.uc_mcontext.pc);
}

// The records that follow the registers in the signal context: each starts
// with its magic number and its size in bytes; a zero magic ends them.
struct ContextRecord {
    uint32_t magic;
    uint32_t size;
};

constexpr uint32_t kFloatingPointMagic = 0x46508001;
constexpr uint32_t kExceptionSyndromeMagic = 0x45535201;

// The record of a magic number, or null.
const ContextRecord* FindContextRecord(const mcontext_t& machine, uint32_t magic)
{
    const unsigned char* at = machine.__reserved;
    const unsigned char* end = at + sizeof machine.__reserved;
    while (at + sizeof(ContextRecord) <= end) {
        const auto* record = reinterpret_cast<const ContextRecord*>(at);
        if (record->magic == magic)
            return record;
        if (record->magic == 0 || record->size < sizeof(ContextRecord))
            return nullptr;
        at += record->size;
    }
    return nullptr;
}

// The write bit (WnR, bit 6) of a data abort's exception syndrome; a fault
// whose context holds no syndrome counts as a read.
bool IsWriteAccess(const ucontext_t& machine)
{
    constexpr uint64_t kWriteNotRead = uint64_t{1} << 6;
    const ContextRecord* record = FindContextRecord(machine.uc_mcontext, kExceptionSyndromeMagic);
    if (record == nullptr)
        return false;
    uint64_t syndrome = 0;
    std::memcpy(&syndrome, record + 1, sizeof syndrome);
    return (syndrome & kWriteNotRead) != 0;
}

void FillContext(CONTEXT& context, const ucontext_t& machine)
{
    const mcontext_t& m = machine.uc_mcontext;
    context.Pc = m.pc;
    context.Sp = m.sp;
    context.Fp = m.regs[29];
    context.Lr = m.regs[30];
    // The floating-point record: its status and control registers follow
    // the header.
    const ContextRecord* fp = FindContextRecord(m, kFloatingPointMagic);
    if (fp != nullptr) {
        uint32_t statusAndControl[2];
        std::memcpy(statusAndControl, fp + 1, sizeof statusAndControl);
        context.Fpsr = statusAndControl[0];
        context.Fpcr = statusAndControl[1];
    }
}

// A breakpoint leaves the program counter at it: resumed, the program goes
// on after it, as on x86-64.
void SaveMachine(SavedMachine& saved, int signal, const siginfo_t& info, const ucontext_t& machine)
{
    const mcontext_t& m = machine.uc_mcontext;
    std::memcpy(saved.registers, m.regs, sizeof saved.registers);
    saved.sp = m.sp;
    saved.pc = m.pc;
    if (signal == SIGTRAP && info.si_code == TRAP_BRKPT)
        saved.pc += 4;
    saved.pstate = m.pstate;
    const ContextRecord* fp = FindContextRecord(m, kFloatingPointMagic);
    saved.hasFloatingPoint = fp != nullptr && fp->size == sizeof saved.floatingPoint;
    if (saved.hasFloatingPoint)
        std::memcpy(saved.floatingPoint, fp, sizeof saved.floatingPoint);
}

void RestoreMachine(ucontext_t& machine, const SavedMachine& saved)
{
    mcontext_t& m = machine.uc_mcontext;
    std::memcpy(m.regs, saved.registers, sizeof saved.registers);
    m.sp = saved.sp;
    m.pc = saved.pc;
    m.pstate = saved.pstate;
    auto* fp = const_cast<ContextRecord*>(FindContextRecord(m, kFloatingPointMagic));
    if (saved.hasFloatingPoint && fp != nullptr && fp->size == sizeof saved.floatingPoint)
        std::memcpy(fp, saved.floatingPoint, sizeof saved.floatingPoint);
}

// Returns from the signal handler into fn on the stack whose top is given,
// as if fn were called from nowhere: no frame and no return address.
void SendTo(ucontext_t& machine, uintptr_t top, void (*fn)())
{
    mcontext_t& m = machine.uc_mcontext;
    m.sp = top;
    m.pc = reinterpret_cast<uintptr_t>(fn);
    m.regs[29] = 0;
    m.regs[30] = 0;
    // Without a single step pending (PSTATE.SS).
    constexpr uint64_t kSoftwareStep = uint64_t{1} << 21;
    m.pstate &= ~kSoftwareStep;
}

// An arm64 program has no alignment check of its own to turn off: a
// misaligned access faults only where the instruction itself demands
// alignment (the exclusive and atomic ones).
inline void ClearAlignmentCheck() {}

[[noreturn]] inline void Breakpoint()
{
    asm volatile("brk #0" : : : "memory");
    __builtin_unreachable();
}

#else
#error "the POSIX fault handling reads x86-64 and arm64 signal contexts"
#endif

// ---- The fault -------------------------------------------------------------

// A stack overflow is a fault on an address just below the stack pointer
// (or anywhere between it and the stack's top): the stack could not grow.
bool IsStackOverflow(const siginfo_t& info, const ucontext_t& machine)
{
    constexpr uintptr_t kMargin = 64 * 1024;
    uintptr_t address = reinterpret_cast<uintptr_t>(info.si_addr);
    uintptr_t stackPointer = StackPointerOf(machine);
    return address < reinterpret_cast<uintptr_t>(stackTop) && address + kMargin >= stackPointer;
}

DWORD ExceptionCodeOf(int signal, const siginfo_t& info, const ucontext_t& machine)
{
    if (signal == SIGSEGV && IsStackOverflow(info, machine))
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
    SavedMachine machine;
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
        Breakpoint();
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
    RestoreMachine(machine, pending.machine);
    machine.uc_sigmask = pending.mask;
    resuming = 0;
    continuing = 0;
}

// Records the fault and sends the thread on to ContinueAfterFault: only
// what a signal handler may do happens here.
SIGNAL_HANDLER void OnFault(int signal, siginfo_t* info, void* data)
{
    ClearAlignmentCheck();

    if (info->si_code <= 0) {
        DieOf(signal); // sent, not raised by an instruction
        return;
    }
    ucontext_t* machine = static_cast<ucontext_t*>(data);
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
    pending.record.ExceptionCode = ExceptionCodeOf(signal, *info, *machine);
    pending.record.ExceptionAddress = FaultAddressOf(signal, *info, *machine);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // As on Windows: whether the access was a write, and its address.
        pending.record.NumberParameters = 2;
        pending.record.ExceptionInformation[0] = IsWriteAccess(*machine) ? 1 : 0;
        pending.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }

    pending.context = {};
    FillContext(pending.context, *machine);
    SaveMachine(pending.machine, signal, *info, *machine);
    pending.mask = machine->uc_sigmask;

    // On to the continuation once the handler returns, at the top of the
    // fault stack (after a stack overflow the thread's own stack has no room
    // left), as if called from nowhere.  The kernel counts the fault stack in
    // use while the stack pointer is on it: a fault in the continuation is
    // handled below it.
    continuing = 1;
    uintptr_t top = reinterpret_cast<uintptr_t>(signalStack + sizeof signalStack) & ~uintptr_t{15};
    SendTo(*machine, top, &ContinueAfterFault);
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

#if defined(__x86_64__)
void* ContextFramePointer(const CONTEXT& context)
{
    return reinterpret_cast<void*>(context.Rbp);
}

DWORD ContextMxcsr(const CONTEXT& context)
{
    return context.MxCsr;
}
#elif defined(__aarch64__)
void* ContextFramePointer(const CONTEXT& context)
{
    return reinterpret_cast<void*>(context.Fp);
}

// An arm64 processor has no MXCSR; its floating-point exceptions, where it
// traps them at all, arrive with their own si_code.
DWORD ContextMxcsr(const CONTEXT& /*context*/)
{
    return 0;
}
#endif
