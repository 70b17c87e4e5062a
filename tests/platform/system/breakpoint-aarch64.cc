// The breakpoint of test_faults_posix.cc on arm64: BRK, after which a
// resumed program goes on.
asm(R"(
    .text
    .p2align 2
    .globl test_breakpoint
test_breakpoint:
    brk #0
    ret
)");
