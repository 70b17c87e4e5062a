// The fault routines of the fault probe, one assembler file per processor
// (faultroutines-i386.cc, faultroutines-x86_64.cc).  A routine is called
// straight from the main program and raises its fault without touching the
// frame pointer, so the frame at the fault is the main program's; only the
// recursion builds frames of its own.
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

// The operands of the SSE routine: MXCSR is loaded, then A is divided by B.
extern "C" uint32_t SSEMXCSR asm("fault_sse_mxcsr");
extern "C" float SSEA asm("fault_sse_a");
extern "C" float SSEB asm("fault_sse_b");
