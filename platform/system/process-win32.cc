// What the Windows build needs beside kernel32.
#include "platform/system/process.h"

#include <windows.h>

// The thread information block at fs:0 holds the stack's upper bound
// (StackBase) at offset 4.
void* GetThreadStackTop()
{
    void* top;
    asm("movl %%fs:4, %0" : "=r"(top));
    return top;
}

// The image base the program was linked for stands in its header.
uintptr_t GetProgramLoadBias()
{
    const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return reinterpret_cast<uintptr_t>(image) - nt->OptionalHeader.ImageBase;
}
