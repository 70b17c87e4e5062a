// The fault routines for x86-64 (the Linux build).  INTO and BOUND do not
// exist in 64-bit code.
#include "faultroutines.h"

asm(R"(
    .text
fault_nullwrite:
fault_nullwrite_at:
    movl $0, 0
    ret

fault_intdiv:
    xorl %ecx, %ecx
    movl $1, %eax
    xorl %edx, %edx
fault_intdiv_at:
    divl %ecx
    ret

fault_recursion:
    pushq %rbp
    movq %rsp, %rbp
fault_recursion_last:
    call fault_recursion
fault_recursion_return:

fault_ud2:
fault_ud2_at:
    ud2
    ret

# x87 exceptions, each unmasked in its control word.  The next waiting
# floating-point instruction raises the fault; the instruction that caused
# it is the one reported.
fault_x87_zerodivide:
    fninit
    fldcw fault_x87_zerodivide_control(%rip)
    fld1
fault_x87_zerodivide_at:
    fdivl fault_x87_zero(%rip)
    fwait
    ret

# Nine loads onto the eight registers of the x87 stack.
fault_x87_stack:
    fninit
    fldcw fault_x87_stack_control(%rip)
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
    fld1
fault_x87_stack_at:
    fld1
    fwait
    ret

fault_sse:
    ldmxcsr fault_sse_mxcsr(%rip)
    movss fault_sse_a(%rip), %xmm0
fault_sse_at:
    divss fault_sse_b(%rip), %xmm0
    ret

fault_hlt:
fault_hlt_at:
    hlt
    ret

# A misaligned load with alignment checking on.
fault_misaligned:
    pushfq
    orl $0x40000, (%rsp)
    popfq
    leaq fault_misaligned_data + 1(%rip), %rax
fault_misaligned_at:
    movl (%rax), %ecx
    ret

# A breakpoint is a trap: the instruction pointer is past it.
fault_int3:
fault_int3_at:
    int3
fault_int3_next:
    ret

# A call through a null pointer: the fault is at address 0.
fault_callnull:
    xorl %eax, %eax
    call *%rax
    ret

    .data
fault_x87_zerodivide_control:
    .word 0x037B
fault_x87_stack_control:
    .word 0x037E
    .balign 8
fault_x87_zero:
    .double 0.0
fault_misaligned_data:
    .long 0, 0
)");

extern "C" {
void NULLWRITE() asm("fault_nullwrite");
void INTDIV() asm("fault_intdiv");
void RECURSION() asm("fault_recursion");
void UD2() asm("fault_ud2");
void X87ZERODIVIDE() asm("fault_x87_zerodivide");
void X87STACK() asm("fault_x87_stack");
void SSE() asm("fault_sse");
void HLT() asm("fault_hlt");
void MISALIGNED() asm("fault_misaligned");
void INT3() asm("fault_int3");
void CALLNULL() asm("fault_callnull");
extern const char NULLWRITE_AT[] asm("fault_nullwrite_at");
extern const char INTDIV_AT[] asm("fault_intdiv_at");
extern const char RECURSION_LAST[] asm("fault_recursion_last");
extern const char RECURSION_RETURN[] asm("fault_recursion_return");
extern const char UD2_AT[] asm("fault_ud2_at");
extern const char X87ZERODIVIDE_AT[] asm("fault_x87_zerodivide_at");
extern const char X87STACK_AT[] asm("fault_x87_stack_at");
extern const char SSE_AT[] asm("fault_sse_at");
extern const char HLT_AT[] asm("fault_hlt_at");
extern const char MISALIGNED_AT[] asm("fault_misaligned_at");
extern const char INT3_AT[] asm("fault_int3_at");
extern const char INT3_NEXT[] asm("fault_int3_next");
}

const FAULTROUTINE FAULTROUTINES[] = {
    {"nullwrite", NULLWRITE, NULLWRITE_AT, NULLWRITE_AT, nullptr},
    {"intdiv", INTDIV, INTDIV_AT, INTDIV_AT, nullptr},
    {"recursion", RECURSION, reinterpret_cast<const void*>(RECURSION), RECURSION_LAST,
     RECURSION_RETURN},
    {"ud2", UD2, UD2_AT, UD2_AT, nullptr},
    {"x87-zerodivide", X87ZERODIVIDE, X87ZERODIVIDE_AT, X87ZERODIVIDE_AT, nullptr},
    {"x87-stack", X87STACK, X87STACK_AT, X87STACK_AT, nullptr},
    {"sse", SSE, SSE_AT, SSE_AT, nullptr},
    {"hlt", HLT, HLT_AT, HLT_AT, nullptr},
    {"misaligned", MISALIGNED, MISALIGNED_AT, MISALIGNED_AT, nullptr},
    {"int3", INT3, INT3_AT, INT3_NEXT, nullptr},
    {"callnull", CALLNULL, nullptr, nullptr, nullptr},
};
const size_t FAULTROUTINECOUNT = sizeof FAULTROUTINES / sizeof FAULTROUTINES[0];
