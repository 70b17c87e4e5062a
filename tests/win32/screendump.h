// Writes the console's screen buffer to a file: its size, window, cursor,
// current attributes, output code page and input mode, then every row's
// characters and attributes.  Used by conrun.exe.
//
// Format, one item per line:
//   buffer W H / window LEFT TOP RIGHT BOTTOM / cursor X Y /
//   attributes 0xHHHH / outputcp N / inputmode 0xHHHH /
//   then per row y: "text Y |" the row's characters "|" and
//   "attr Y" followed by each cell's attribute as " HH" (hexadecimal).
#pragma once

#include <windows.h>

#include <cstdio>
#include <vector>

inline bool DumpScreen(const char* path)
{
    HANDLE out =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) {
        return false;
    }
    DWORD inputMode = 0;
    GetConsoleMode(in, &inputMode);
    int width = info.dwSize.X, height = info.dwSize.Y;
    std::vector<CHAR_INFO> cells(size_t(width) * height);
    // Row by row: one call for a large buffer may be refused.
    for (int y = 0; y < height; y++) {
        SMALL_RECT region = {0, SHORT(y), SHORT(width - 1), SHORT(y)};
        ReadConsoleOutputA(out, &cells[size_t(y) * width], COORD{SHORT(width), 1}, COORD{0, 0},
                           &region);
    }
    char temporary[MAX_PATH];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    FILE* f = std::fopen(temporary, "wb");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "buffer %d %d\n", width, height);
    std::fprintf(f, "window %d %d %d %d\n", info.srWindow.Left, info.srWindow.Top,
                 info.srWindow.Right, info.srWindow.Bottom);
    std::fprintf(f, "cursor %d %d\n", info.dwCursorPosition.X, info.dwCursorPosition.Y);
    std::fprintf(f, "attributes 0x%04X\n", unsigned(info.wAttributes));
    std::fprintf(f, "outputcp %u\n", GetConsoleOutputCP());
    std::fprintf(f, "inputmode 0x%04lX\n", static_cast<unsigned long>(inputMode));
    for (int y = 0; y < height; y++) {
        std::fprintf(f, "text %d |", y);
        for (int x = 0; x < width; x++) {
            char c = cells[size_t(y) * width + x].Char.AsciiChar;
            std::fputc(c == 0 ? ' ' : c, f);
        }
        std::fprintf(f, "|\nattr %d", y);
        for (int x = 0; x < width; x++) {
            std::fprintf(f, " %02X", unsigned(cells[size_t(y) * width + x].Attributes));
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    CloseHandle(out);
    CloseHandle(in);
    return MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING) != 0;
}
