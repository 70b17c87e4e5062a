// The fault routines for 32-bit x86 (the Windows build): the assembly of
// those that faultroutines.h lists for every processor and for i386.
#include "faultroutines.h"

// The labels must match the asm names in faultroutines.h, or the table below does not link. Each
// level of the recursion pushes a return address and EBP, 8 bytes, until the stack runs out at a
// push or at the call, so its range spans both. FNINIT leaves the control word 0x037F, all
// exceptions masked; 0x037B clears bit 2 (zero divide) and 0x037E bit 0 (invalid operation, which
// includes stack overflow). INTO traps because 0x7fffffff + 1 sets the overflow flag.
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
    pushl %ebp
    movl %esp, %ebp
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
    fldcw fault_x87_zerodivide_control
    fld1
fault_x87_zerodivide_at:
    fdivl fault_x87_zero
    fwait
    ret

# Nine loads onto the eight registers of the x87 stack.
fault_x87_stack:
    fninit
    fldcw fault_x87_stack_control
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
    ldmxcsr fault_sse_mxcsr
    movss fault_sse_a, %xmm0
fault_sse_at:
    divss fault_sse_b, %xmm0
    ret

fault_hlt:
fault_hlt_at:
    hlt
    ret

# INTO and INT3 are traps: Windows may name the instruction after them.
fault_into:
    movl $0x7fffffff, %eax
    addl $1, %eax
fault_into_at:
    into
fault_into_next:
    ret

fault_bound:
    movl $5, %eax
fault_bound_at:
    boundl %eax, fault_bound_limits
    ret

fault_int3:
fault_int3_at:
    int3
fault_int3_next:
    ret

# A call through a null pointer: the fault is at address 0.
fault_callnull:
    xorl %eax, %eax
    call *%eax
    ret

    .data
fault_x87_zerodivide_control:
    .word 0x037B
fault_x87_stack_control:
    .word 0x037E
    .balign 8
fault_x87_zero:
    .double 0.0
fault_bound_limits:
    .long 0, 1
)");

// Makes 12 table entries: two written out in the macro, eight for every processor and two for
// i386.
DEFINE_FAULTROUTINES(FAULTROUTINES_I386)
