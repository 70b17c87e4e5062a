// A recording fake of the Windows console (and of the few file and process
// functions the console module and the text streams call), linked into the
// console driver's tests in place of the platform layer.  It keeps a small
// screen buffer with Windows' rules for cells and scrolling, and a log of
// the console calls in call order.
#pragma once

#include "key_events.h"

#include "platform/winapi.h"

#include <deque>
#include <string>
#include <vector>

namespace fakecon {

struct Cell {
    char ch;
    WORD attr;
};

struct State {
    bool isConsole = true;       // false: standard output is a file or pipe
    bool inputIsConsole = true;
    int width = 0, height = 0;   // the screen buffer
    std::vector<Cell> cells;
    COORD cursor = {0, 0};
    WORD attributes = 0x07;
    SMALL_RECT window = {0, 0, 0, 0};
    UINT outputCP = 437;
    UINT inputCP = 437;
    UINT acp = 1252;
    DWORD inputMode = 0x1F7;
    HANDLE stdOut = nullptr;      // what GetStdHandle answers now
    HANDLE stdIn = nullptr;
    // Standard output that is no console: what WriteFile received, and the
    // error a write fails with (0: it succeeds).
    std::string fileBytes;
    DWORD writeError = 0;
    DWORD lastError = 0;
    std::deque<INPUT_RECORD> events;
    std::vector<PHANDLER_ROUTINE> ctrlHandlers;
    std::vector<std::string> log; // one line per console call
    int sleeps = 0;
    int wrongHandles = 0;         // output calls on a handle that is not stdOut now
};

extern State state;

// A console of width x height cells, every cell `fill` in attribute
// `fillAttr`, the window, the cursor and the current attributes as given.
void Reset(int width, int height, SMALL_RECT window, COORD cursor, WORD attributes,
           char fill = '.', WORD fillAttr = 0x01);

// Standard output and input that are no console at all.
void ResetRedirected();

// The buffer's rows as text, and one cell.
std::vector<std::string> Rows();
const Cell& At(int x, int y);

// The log lines whose call name (up to the first '(') is `name`.
std::vector<std::string> Calls(const std::string& name);
void ClearLog();

using keyevents::KeyDown;
using keyevents::KeyUp;

// Thrown by the I/O check's fake stop instead of stopping the run.
struct IoCheckStop {
    int number;
};

// Thrown by Sleep when a key wait would never end.
struct NoMoreKeys {};

} // namespace fakecon
