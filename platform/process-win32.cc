// What the Windows build needs beside kernel32.
#include "winapi.h"

// The thread information block at fs:0 holds the stack's upper bound
// (StackBase) at offset 4.
void* GetThreadStackTop()
{
    void* top;
    asm("movl %%fs:4, %0" : "=r"(top));
    return top;
}
