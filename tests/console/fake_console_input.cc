#include "fake_console_input.h"

#include "frame/textstream.h"

namespace verscan {
TEXTREC INPUT; // the stream whose handle key input reads
}

namespace fake {

std::deque<INPUT_RECORD> events;
bool isConsole = true;
std::deque<unsigned char> bytes;
int sleeps = 0;

INPUT_RECORD MouseMove()
{
    INPUT_RECORD record = {};
    record.EventType = MOUSE_EVENT;
    return record;
}

void Reset()
{
    events.clear();
    bytes.clear();
    isConsole = true;
    sleeps = 0;
}

} // namespace fake

BOOL GetConsoleMode(HANDLE, LPDWORD mode)
{
    *mode = 0;
    return fake::isConsole;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE, LPDWORD count)
{
    if (!fake::isConsole) return FALSE;
    *count = static_cast<DWORD>(fake::events.size());
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE, PINPUT_RECORD buffer, DWORD, LPDWORD read)
{
    if (!fake::isConsole || fake::events.empty()) return FALSE;
    *buffer = fake::events.front();
    fake::events.pop_front();
    *read = 1;
    return TRUE;
}

BOOL ReadFile(HANDLE, LPVOID buffer, DWORD, LPDWORD read, LPOVERLAPPED)
{
    *read = 0;
    if (fake::bytes.empty()) return TRUE; // end of input
    *static_cast<unsigned char*>(buffer) = fake::bytes.front();
    fake::bytes.pop_front();
    *read = 1;
    return TRUE;
}

// A key wait on an empty queue would never end: the test fails instead.
void Sleep(DWORD)
{
    if (++fake::sleeps > 1000) throw "waited for a key that never came";
}
