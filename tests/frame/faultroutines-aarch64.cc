// The fault routines for arm64 (the Linux build): the assembly of those
// that faultroutines.h lists for every processor and for arm64.  A routine
// that faults touches neither the frame pointer (x29) nor the link register
// (x30), so the frame at the fault is the main program's.
#include "faultroutines.h"

asm(R"(
    .text
    .p2align 2
fault_nullwrite:
    mov x0, xzr
fault_nullwrite_at:
    str wzr, [x0]
    ret

# An integer division by zero gives 0 on arm64: no fault, the routine
# returns.
fault_intdiv:
    mov w1, #1
    mov w2, wzr
fault_intdiv_at:
    udiv w0, w1, w2
    ret

fault_recursion:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
fault_recursion_last:
    bl fault_recursion
fault_recursion_return:

fault_udf:
fault_udf_at:
    udf #0
    ret

# A system register of the kernel's (EL1) is undefined at the program's
# level.
fault_mrs_el1:
fault_mrs_el1_at:
    mrs x0, sctlr_el1
    ret

# A breakpoint leaves the program counter at it.
fault_brk:
fault_brk_at:
    brk #0
fault_brk_next:
    ret

# An exclusive load demands an aligned address.
fault_misaligned:
    adrp x0, fault_misaligned_data
    add x0, x0, :lo12:fault_misaligned_data
    add x0, x0, #1
fault_misaligned_at:
    ldxr w1, [x0]
    ret

# A call through a null pointer: the fault is at address 0.
fault_callnull:
    mov x0, xzr
    blr x0
    ret

    .data
    .balign 8
fault_misaligned_data:
    .long 0, 0
)");

DEFINE_FAULTROUTINES(FAULTROUTINES_AARCH64)
