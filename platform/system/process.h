// The little the program needs from the platform beyond the Windows API:
// the extent of the thread's stack, where the program was loaded, and a
// call that starts a fresh frame chain.
// process-win32.cc and process-posix.cc implement the functions.
#pragma once

#include <cstdint>

// The top of the calling thread's stack: every frame of the thread lies
// below it.
void* GetThreadStackTop();

// How far the program's code lies from the addresses it was linked at: a
// code address minus this is its link-time address, the same on every run.
// 0 for a program loaded at its link-time addresses.
uintptr_t GetProgramLoadBias();

// Whether the program's code is x86 code, whose instruction bytes the fault
// handler may read as x86 opcodes.
#if defined(__i386__) || defined(__x86_64__)
constexpr bool kCodeIsX86 = true;
#else
constexpr bool kCodeIsX86 = false;
#endif

// The current stack pointer, near enough for a range test.
inline void* GetStackPointer()
{
    return __builtin_frame_address(0);
}

// Calls fn with the frame pointer cleared, so that a walk of the frame
// chain started inside fn ends at fn's own frame.  fn must not return.
// Inlined so that the return address stored by the call lies in the caller;
// an instruction that is never reached follows the call, so that this holds
// also where the call would be the caller's last instruction.
[[noreturn]] __attribute__((always_inline)) inline void CallWithNullFrame(void (*fn)())
{
#if defined(__x86_64__)
    asm volatile("andq $-16, %%rsp\n\t"
                 "xorl %%ebp, %%ebp\n\t"
                 "call *%0\n\t"
                 "ud2"
                 :
                 : "r"(fn)
                 : "memory");
#elif defined(__i386__)
    asm volatile("andl $-16, %%esp\n\t"
                 "xorl %%ebp, %%ebp\n\t"
                 "call *%0\n\t"
                 "ud2"
                 :
                 : "r"(fn)
                 : "memory");
#elif defined(__aarch64__)
    // The stack pointer is always 16-byte aligned here; the link register
    // is cleared too, as the frame record that fn stores holds both.
    asm volatile("mov x29, xzr\n\t"
                 "mov x30, xzr\n\t"
                 "blr %0\n\t"
                 "udf #0"
                 :
                 : "r"(fn)
                 : "x30", "memory");
#else
#error "frame walking needs x86, x86-64 or arm64"
#endif
    __builtin_unreachable();
}
