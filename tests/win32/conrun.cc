// Runs a program in this process's console and serves screen dumps while it
// runs, for the tests that drive a real console window (wineconsole).
//
// In FOLDER: a file "dump.req" that appears asks for the screen: conrun
// writes it to "dump.txt" (screendump.h) and deletes the request.  When the
// program ends conrun writes the screen to "final.txt" and then the
// program's whole exit code, in decimal, to "status".  "before.txt" holds
// the screen as the program found it, "ready" is written once it has
// started.  PREPARE, words joined by commas, sets the
// console up first: "bottom" blanks the screen buffer and puts the cursor on
// the window's last row; "colour" makes 0x1E the current attributes.  TITLE
// (default "conrun") becomes the console window's title.
//
//   conrun.exe FOLDER PROGRAM [PREPARE [TITLE]]
#include "screendump.h"

#include <string>

static std::string In(const char* folder, const char* name)
{
    return std::string(folder) + "\\" + name;
}

static void Prepare(const char* how)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(out, &info);
    std::string words = std::string(",") + how + ",";
    if (words.find(",bottom,") != std::string::npos) {
        DWORD done = 0;
        DWORD cells = DWORD(info.dwSize.X) * info.dwSize.Y;
        FillConsoleOutputCharacterA(out, ' ', cells, COORD{0, 0}, &done);
        FillConsoleOutputAttribute(out, info.wAttributes, cells, COORD{0, 0}, &done);
        SetConsoleCursorPosition(out, COORD{info.srWindow.Left, info.srWindow.Bottom});
    }
    if (words.find(",colour,") != std::string::npos) {
        // New current attributes (the cells keep theirs): the program must
        // take them at its set-up.
        SetConsoleTextAttribute(out, 0x1E);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: conrun FOLDER PROGRAM [PREPARE [TITLE]]\n");
        return 120;
    }
    const char* folder = argv[1];
    SetConsoleTitleA(argc == 5 ? argv[4] : "conrun");
    if (argc >= 4) {
        Prepare(argv[3]);
    }
    DumpScreen(In(folder, "before.txt").c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char commandLine[MAX_PATH + 2];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", argv[2]);
    if (!CreateProcessA(argv[2], commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                        &process)) {
        FILE* f = std::fopen(In(folder, "status").c_str(), "w");
        if (f != nullptr) {
            std::fprintf(f, "cannot start: error %lu\n", GetLastError());
            std::fclose(f);
        }
        return 121;
    }
    FILE* ready = std::fopen(In(folder, "ready").c_str(), "w");
    if (ready != nullptr) {
        std::fclose(ready);
    }
    std::string request = In(folder, "dump.req");
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        if (GetFileAttributesA(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DumpScreen(In(folder, "dump.txt").c_str());
            DeleteFileA(request.c_str());
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    DumpScreen(In(folder, "final.txt").c_str());
    std::string status = In(folder, "status");
    std::string temporary = status + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) {
        return 122;
    }
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(code));
    std::fclose(f);
    MoveFileExA(temporary.c_str(), status.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
