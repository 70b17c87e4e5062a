// The scan's yardstick for bench/scan.sh: the same file calls per byte as the
// version report makes (four SetFilePointer for the end-of-file test, one
// ReadFile of one byte), written as one plain loop with the version test
// inline, and no I/O result, checks or streams around them.  Each version
// number found is written as one line.
#include "platform/winapi.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

int64_t Move(HANDLE file, int64_t distance, DWORD method)
{
    LONG high = static_cast<LONG>(distance >> 32);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(distance), &high, method);
    return static_cast<int64_t>(high) << 32 | low;
}

// The length of the version number that the nine bytes w[1..9] hold: 9, 5
// or 0.
int VersionLength(const uint8_t* w)
{
    if (w[2] != '.' || !IsDigit(w[1]) || !IsDigit(w[3]) || !IsDigit(w[4]) || !IsDigit(w[5]))
        return 0;
    if (w[6] == '.' && IsDigit(w[7]) && IsDigit(w[8]) && IsDigit(w[9]))
        return 9;
    return w[1] <= '2' ? 5 : 0;
}

} // namespace

int main()
{
    HANDLE file = CreateFileW(u"agidata.ovl", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    uint8_t window[10] = {9, 'A', '_', 'C', 'D', 'E', '_', 'G', 'H', 'I'};
    for (;;) {
        const int64_t position = Move(file, 0, FILE_CURRENT);
        const int64_t size = Move(file, 0, FILE_END);
        Move(file, position, FILE_BEGIN);
        if (size <= Move(file, 0, FILE_CURRENT))
            break;
        uint8_t byte;
        DWORD got = 0;
        if (!ReadFile(file, &byte, 1, &got, nullptr) || got != 1)
            return 100;
        // Shifted as the version report shifts its window: positions 1 to 8
        // as one word, read and written whole at the same place.
        uint64_t positions;
        std::memcpy(&positions, &window[1], 8);
        positions = positions >> 8 | static_cast<uint64_t>(window[9]) << 56;
        std::memcpy(&window[1], &positions, 8);
        window[9] = byte;
        if (const int length = VersionLength(window)) {
            char line[11];
            std::memcpy(line, &window[1], length);
            std::memcpy(line + length, "\r\n", 2);
            DWORD written;
            WriteFile(out, line, length + 2, &written, nullptr);
        }
    }
    CloseHandle(file);
    return 0;
}
