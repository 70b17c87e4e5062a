// The fault routines of the fault probe: their one list, below, and the
// table FAULTROUTINES made from it.  The routines themselves are assembly,
// one file per processor (faultroutines-i386.cc, faultroutines-x86_64.cc,
// faultroutines-aarch64.cc), each of which names the list of its processor:
//   DEFINE_FAULTROUTINES(FAULTROUTINES_X86_64)
// A routine is called straight from the main program and raises its fault
// without touching the frame pointer, so the frame at the fault is the main
// program's; only the recursion builds frames of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct FAULTROUTINE {
    const char* NAME;
    void (*RAISE)();
    // The faulting instruction lies between FIRST and LAST, both included.
    const void* FIRST;
    const void* LAST;
    // Not null for the recursion: the return address in each of its frames.
    const void* RECURSIONRETURN;
};

extern const FAULTROUTINE FAULTROUTINES[];
extern const size_t FAULTROUTINECOUNT;

// The operands of the SSE routine (x86 only): MXCSR is loaded, then A is divided by B.
extern "C" uint32_t SSEMXCSR asm("fault_sse_mxcsr");
extern "C" float SSEA asm("fault_sse_a");
extern "C" float SSEB asm("fault_sse_b");

// The routines, by the labels their assembly defines.  AT(NAME, L): the
// routine fault_L faults at fault_L_at.  TRAP(NAME, L): the routine fault_L
// traps at fault_L_at, and Windows may name the instruction after it,
// fault_L_next.  Besides these, every processor has a write to address 0
// (fault_nullwrite), the recursion (fault_recursion, which calls itself at
// fault_recursion_last and returns to fault_recursion_return) and a call
// through a null pointer (fault_callnull: the fault is at address 0).
#define FAULTROUTINES_EVERY_PROCESSOR(AT, TRAP) AT("nullwrite", nullwrite)

// Both x86 processors.
#define FAULTROUTINES_X86(AT, TRAP)                                                                \
    AT("intdiv", intdiv)                                                                           \
    AT("ud2", ud2)                                                                                 \
    AT("x87-zerodivide", x87_zerodivide)                                                           \
    AT("x87-stack", x87_stack)                                                                     \
    AT("sse", sse)                                                                                 \
    AT("hlt", hlt)                                                                                 \
    TRAP("int3", int3)

// INTO and BOUND exist in 32-bit code only.
#define FAULTROUTINES_I386(AT, TRAP)                                                               \
    FAULTROUTINES_X86(AT, TRAP)                                                                    \
    TRAP("into", into)                                                                             \
    AT("bound", bound)

// A misaligned load with alignment checking on; Wine does not raise it.
#define FAULTROUTINES_X86_64(AT, TRAP)                                                             \
    FAULTROUTINES_X86(AT, TRAP)                                                                    \
    AT("misaligned", misaligned)

// arm64: a division by zero that does not trap (its routine returns), an
// undefined instruction, a system register of the kernel's, a breakpoint,
// and a misaligned exclusive load, which faults whatever the alignment
// setting.
#define FAULTROUTINES_AARCH64(AT, TRAP)                                                            \
    AT("intdiv", intdiv)                                                                           \
    AT("udf", udf)                                                                                 \
    AT("mrs-el1", mrs_el1)                                                                         \
    TRAP("brk", brk)                                                                               \
    AT("misaligned", misaligned)

#define FAULTROUTINE_LABELS(NAME, L)                                                               \
    extern "C" void FAULT_##L() asm("fault_" #L);                                                  \
    extern "C" const char FAULT_##L##_AT[] asm("fault_" #L "_at");                                 \
    extern "C" const char FAULT_##L##_NEXT[] asm("fault_" #L "_next");
#define FAULTROUTINE_AT(NAME, L) {NAME, FAULT_##L, FAULT_##L##_AT, FAULT_##L##_AT, nullptr},
#define FAULTROUTINE_TRAP(NAME, L) {NAME, FAULT_##L, FAULT_##L##_AT, FAULT_##L##_NEXT, nullptr},

// Declares the labels of the routines of every processor and of OWN, this
// processor's list, and defines FAULTROUTINES and FAULTROUTINECOUNT.  Not
// formatted by clang-format, which takes the lists for a function call.
// clang-format off
#define DEFINE_FAULTROUTINES(OWN)                                                                  \
    FAULTROUTINES_EVERY_PROCESSOR(FAULTROUTINE_LABELS, FAULTROUTINE_LABELS)                        \
    OWN(FAULTROUTINE_LABELS, FAULTROUTINE_LABELS)                                                  \
    extern "C" void FAULT_recursion() asm("fault_recursion");                                      \
    extern "C" const char FAULT_recursion_LAST[] asm("fault_recursion_last");                      \
    extern "C" const char FAULT_recursion_RETURN[] asm("fault_recursion_return");                  \
    extern "C" void FAULT_callnull() asm("fault_callnull");                                        \
    const FAULTROUTINE FAULTROUTINES[] = {                                                         \
        {"recursion", FAULT_recursion, reinterpret_cast<const void*>(FAULT_recursion),             \
         FAULT_recursion_LAST, FAULT_recursion_RETURN},                                            \
        {"callnull", FAULT_callnull, nullptr, nullptr, nullptr},                                   \
        FAULTROUTINES_EVERY_PROCESSOR(FAULTROUTINE_AT, FAULTROUTINE_TRAP)                          \
        OWN(FAULTROUTINE_AT, FAULTROUTINE_TRAP)                                                    \
    };                                                                                             \
    const size_t FAULTROUTINECOUNT = sizeof FAULTROUTINES / sizeof FAULTROUTINES[0];
// clang-format on
