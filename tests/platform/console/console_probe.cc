// Drives the console functions on a real terminal for test_console_tmux:
// draws numbered rows, scrolls, writes glyphs, waits for a key and reports
// it.  Arguments: a folder for its report files, then the scene name
// ("screen", "keys", "typeahead", "utf8" or "handlers").
#include "platform/winapi.h"

#include <cstdio>
#include <cstring>
#include <string>

static std::string folder;

static void Note(const char* name, const std::string& text)
{
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// The handler routines of the scene "handlers": each appends the events it
// is offered to the file "events"; the one installed last takes them.
static void NoteEvent(const char* who, DWORD event)
{
    std::string path = folder + "/events";
    FILE* f = std::fopen(path.c_str(), "a");
    if (f) {
        std::fprintf(f, "%s %u\n", who, unsigned(event));
        std::fclose(f);
    }
}

static BOOL WINAPI FirstHandler(DWORD event)
{
    NoteEvent("first", event);
    return FALSE;
}

static BOOL WINAPI LastHandler(DWORD event)
{
    NoteEvent("last", event);
    return TRUE;
}

// Waits until the file `name` exists in the folder; false after about 30 s.
static bool AwaitNote(const char* name)
{
    std::string path = folder + "/" + name;
    for (int i = 0; i < 1000; ++i) {
        FILE* f = std::fopen(path.c_str(), "r");
        if (f) {
            std::fclose(f);
            return true;
        }
        Sleep(20);
    }
    return false;
}

static void Text(HANDLE out, const char* s, SHORT x, SHORT y, WORD attr)
{
    DWORD n = DWORD(std::strlen(s));
    DWORD done;
    WriteConsoleOutputCharacterA(out, s, n, COORD{x, y}, &done);
    for (DWORD i = 0; i < n; ++i)
        WriteConsoleOutputAttribute(out, &attr, 1, COORD{SHORT(x + i), y}, &done);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    folder = argv[1];
    std::string scene = argv[2];
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (scene == "typeahead") {
        // The test types a key now, before the console is used, and then
        // makes the file "typed".
        Note("waiting", "");
        if (!AwaitNote("typed"))
            return 5;
    }

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info))
        return 3;
    char line[128];
    std::snprintf(line, sizeof line, "size %dx%d window %d,%d-%d,%d attr %02X\n", info.dwSize.X,
                  info.dwSize.Y, info.srWindow.Left, info.srWindow.Top, info.srWindow.Right,
                  info.srWindow.Bottom, unsigned(info.wAttributes));
    Note("info", line);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode & ~DWORD(ENABLE_PROCESSED_INPUT));

    if (scene == "screen") {
        const SHORT rows = info.dwSize.Y;
        const SHORT right = SHORT(info.dwSize.X - 1);
        for (SHORT y = 0; y < rows; ++y) {
            std::snprintf(line, sizeof line, "row %02d", y);
            Text(out, line, 0, y, y == 5 ? 0x1E : 0x07);
        }
        // Two whole-window scrolls up, as the console module's scroll does.
        SMALL_RECT source{0, 1, right, SHORT(rows - 1)};
        SMALL_RECT clip{0, 0, right, SHORT(rows - 1)};
        CHAR_INFO fill;
        fill.Char.AsciiChar = ' ';
        fill.Attributes = 0x07;
        ScrollConsoleScreenBufferA(out, &source, &clip, COORD{0, 0}, &fill);
        ScrollConsoleScreenBufferA(out, &source, &clip, COORD{0, 0}, &fill);
        // A small block moved, its old place filled with '-'.
        SMALL_RECT block{0, 0, 5, 0};
        fill.Char.AsciiChar = '-';
        ScrollConsoleScreenBufferA(out, &block, nullptr, COORD{40, 10}, &fill);
        // Control bytes and the upper half of 437 as glyphs; a cell in the
        // last column, then one at the start of the next row.
        SetConsoleOutputCP(437);
        Text(out, "cp437 \x01\x02\x03\x07\x0a\x1b\x7f\xb0\xc9\xdb", 0, SHORT(rows - 1), 0x07);
        Text(out, "Z", right, SHORT(rows - 3), 0x07);
        Text(out, "Y", 0, SHORT(rows - 2), 0x07);
        SetConsoleOutputCP(65001);
        SetConsoleCursorPosition(out, COORD{2, SHORT(rows - 2)});

        // Calls of one cell that must fail, leaving the screen as it is:
        // each one's last error, or 0 where it did not fail.
        const SHORT columns = info.dwSize.X;
        const WORD attr = 0x4F;
        DWORD done;
        auto lastError = [](BOOL ok) { return ok ? DWORD(0) : GetLastError(); };
        // Standard error, a console output handle too, taken by a call and
        // closed; the file opened next most likely gets its address.  A
        // call on the file must not take the console's quick way.
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO errInfo{};
        const BOOL errIsConsole = GetConsoleScreenBufferInfo(err, &errInfo);
        CloseHandle(err);
        const std::string after = folder + "/after-close"; // ASCII
        const std::u16string wide(after.begin(), after.end());
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        Note("closed", std::string(errIsConsole ? "console" : "no console") +
                           (file == err ? " reused\n" : " not reused\n"));
        const DWORD onFile =
            lastError(WriteConsoleOutputCharacterA(file, "!", 1, COORD{0, 0}, &done));
        CloseHandle(file);
        const DWORD refusals[] = {
            lastError(WriteConsoleOutputCharacterA(out, "!", 1, COORD{columns, 0}, &done)),
            lastError(WriteConsoleOutputCharacterA(out, "!", 1, COORD{0, rows}, &done)),
            lastError(WriteConsoleOutputAttribute(out, &attr, 1, COORD{-1, 0}, &done)),
            lastError(SetConsoleCursorPosition(out, COORD{columns, 0})),
            lastError(SetConsoleCursorPosition(out, COORD{0, SHORT(-1)})),
            lastError(WriteConsoleOutputCharacterA(in, "!", 1, COORD{0, 0}, &done)),
            lastError(SetConsoleCursorPosition(INVALID_HANDLE_VALUE, COORD{0, 0})),
            onFile,
        };
        std::string refused = "refused";
        for (DWORD error : refusals)
            refused += " " + std::to_string(error);
        Note("refusals", refused + "\n");
    }
    if (scene == "utf8") {
        // Ill-formed UTF-8 through WriteFile, and a character cut in two by
        // the end of one call.
        const char bad[] = "a\xED\xA0\x80"
                           "b\xF4\x90\x80\x80"
                           "c\xC0\xAF"
                           "d\xE2\x82";
        const char rest[] = "\xAC"
                            "e\r\n";
        DWORD written;
        WriteFile(out, bad, sizeof bad - 1, &written, nullptr);
        WriteFile(out, rest, sizeof rest - 1, &written, nullptr);
    }
    if (scene == "handlers") {
        SetConsoleCtrlHandler(FirstHandler, TRUE);
        SetConsoleCtrlHandler(LastHandler, TRUE);
    }
    Note("ready", "");

    // The first key press, Shift and the like aside.
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputA(in, &r, 1, &n))
            return 4;
        if (n != 1 || r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown)
            continue;
        const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
        if (k.wVirtualKeyCode == VK_SHIFT || k.wVirtualKeyCode == VK_CONTROL ||
            k.wVirtualKeyCode == VK_MENU)
            continue;
        std::snprintf(line, sizeof line, "vk %02X scan %02X char %d state %X\n",
                      unsigned(k.wVirtualKeyCode), unsigned(k.wVirtualScanCode),
                      int(uint8_t(k.uChar.AsciiChar)), unsigned(k.dwControlKeyState));
        Note("key", line);
        break;
    }
    const char done[] = "done\r\n";
    DWORD written;
    WriteFile(out, done, sizeof done - 1, &written, nullptr);
    ExitProcess(0);
}
