// The fault routines for x86-64 (the Linux build): the assembly of those
// that faultroutines.h lists for every processor and for x86-64.
#include "faultroutines.h"

// Data is addressed relative to RIP, so the code does not depend on its load address. For the
// misaligned load, 0x40000 sets bit 18 of the flags, the alignment check; the four bytes are then
// read from offset 1 of an eight-byte item that follows an aligned double, so only the alignment
// is wrong. In the null call, XORL on EAX also clears the upper half of RAX, which makes the
// target address 0.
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

// Makes 11 table entries, with "misaligned" last; "into" and "bound" are absent, so FINDFAULT
// returns null for them here.
DEFINE_FAULTROUTINES(FAULTROUTINES_X86_64)
