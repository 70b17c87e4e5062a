// The breakpoint of test_faults_posix.cc on x86-64: INT3, after which the
// program goes on.
asm(R"(
    .text
    .globl test_breakpoint
test_breakpoint:
    int3
    ret
)");
