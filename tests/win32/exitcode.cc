// Runs a Windows program with this process's standard handles and writes its
// whole 32-bit exit code, in decimal, to a file.  Wine passes only the low
// 8 bits of an exit code on to Linux.  CLOSED names the standard handles
// (0 input, 1 output, 2 error) the program starts without: they are null, as
// for a program started with no such handle.  (A Linux descriptor closed
// before Wine starts is no such test: Wine itself takes the free number.)
//
//   exitcode.exe STATUS-FILE PROGRAM [CLOSED]
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: exitcode STATUS-FILE PROGRAM [CLOSED]\n");
        return 120;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (const char* closed = argc == 4 ? argv[3] : ""; *closed != 0; closed++) {
        if (*closed == '0') {
            startup.hStdInput = nullptr;
        }
        if (*closed == '1') {
            startup.hStdOutput = nullptr;
        }
        if (*closed == '2') {
            startup.hStdError = nullptr;
        }
    }
    PROCESS_INFORMATION process = {};
    char commandLine[MAX_PATH + 2];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", argv[2]);
    if (!CreateProcessA(argv[2], commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "exitcode: cannot start %s: error %lu\n", argv[2], GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    FILE* status = std::fopen(argv[1], "w");
    if (status == nullptr) {
        return 122;
    }
    std::fprintf(status, "%lu\n", static_cast<unsigned long>(code));
    std::fclose(status);
    return static_cast<int>(code & 0xFF);
}
