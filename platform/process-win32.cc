// What the Windows build needs beside kernel32.
#include "winapi.h"

void* GetThreadStackTop()
{
    return reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackBase;
}
