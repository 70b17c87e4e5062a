"""The faults tools/mutate.py plants, one at a time: each a change of a
source text that occurs once in its file, written as the text and its
replacement, so that the table holds while the code around it changes.
A mutant that no behaviour can show carries the reason as equivalent."""
import collections

Mutant = collections.namedtuple("Mutant", "name path find replace equivalent")


def mutant(name, path, find, replace, equivalent=None):
    return Mutant(name, path, find, replace, equivalent)


SCAN = "report/versionreport.cc"
FILEVAR = "report/filevar.cc"
RAWFILE = "report/rawfile.cc"
TEXTSTREAM = "frame/textstream.cc"
ERRORREPORT = "frame/errorreport.cc"
RUNERROR = "frame/runerror.cc"
KEYBOARD = "console/keyboard.cc"
KEYS = "platform/vt/keys-posix.cc"
FILECACHE = "platform/system/filecache-posix.h"
FILES = "platform/system/files-posix.cc"
NAMES = "platform/system/names-posix.cc"
RENDER = "platform/vt/render-posix.cc"
PLAIN = "platform/vt/render-plain-posix.cc"
CONTROL = "platform/console/control-posix.cc"

MUTANTS = [
    # The scan and its version test.
    mutant("scan: the first dot's test inverted", SCAN,
           "if (VERSIONNUMBUFFER[2] != '.') {", "if (VERSIONNUMBUFFER[2] == '.') {"),
    mutant("scan: the first digit's upper bound one too high", SCAN,
           "VERSIONNUMBUFFER[1] > '9'", "VERSIONNUMBUFFER[1] > ':'"),
    mutant("scan: the first digit's lower bound one too low", SCAN,
           "VERSIONNUMBUFFER[1] < '0'", "VERSIONNUMBUFFER[1] < '/'"),
    mutant("scan: a short form also from 3", SCAN,
           "VERSIONNUMBUFFER[1] <= '2'", "VERSIONNUMBUFFER[1] <= '3'"),
    mutant("scan: a short form only from 0 and 1", SCAN,
           "VERSIONNUMBUFFER[1] <= '2'", "VERSIONNUMBUFFER[1] < '2'"),
    mutant("scan: the middle digits one short", SCAN,
           "for (X = 3; X <= 5; X++)", "for (X = 3; X <= 4; X++)"),
    mutant("scan: the last digits one short", SCAN,
           "for (X = 7; X <= 9; X++)", "for (X = 7; X <= 8; X++)"),
    mutant("scan: the second dot's test on another character", SCAN,
           "VERSIONNUMBUFFER[6] != '.'", "VERSIONNUMBUFFER[6] != ','"),
    mutant("scan: a digit's lower bound one too low", SCAN,
           "if (WINDOWAT(X) < '0') {", "if (WINDOWAT(X) < '/') {"),
    mutant("scan: a digit's upper bound one too high", SCAN,
           "} else if (WINDOWAT(X) > '9') {", "} else if (WINDOWAT(X) > ':') {"),
    mutant("scan: the window's range check one wider", SCAN,
           "> 9) {\n        RANGEERROR();", "> 10) {\n        RANGEERROR();",
           equivalent="every index the scan computes lies in 1..9"),
    mutant("scan: a found number written one character short", SCAN,
           "for (X = 1; X <= VERLEN; X++)", "for (X = 1; X < VERLEN; X++)"),
    mutant("scan: the window shifted by two bytes", SCAN,
           "positions >> 8 |", "positions >> 16 |"),
    mutant("scan: no I/O check after the end test", SCAN,
           "bool atEnd = EOF(file);\n    IOCHECK();", "bool atEnd = EOF(file);"),
    mutant("scan: no I/O check after a byte's read", SCAN,
           "TYPED_READ(1, file, &BYTEBUFFER);\n    IOCHECK();",
           "TYPED_READ(1, file, &BYTEBUFFER);"),
    mutant("scan: no I/O check after a found number's line end", SCAN,
           "        WRITELNEND(OUTPUT);\n        IOCHECK();\n    }",
           "        WRITELNEND(OUTPUT);\n    }"),
    mutant("scan: every byte takes the copy for bytes not served inline", SCAN,
           "if (NEXTBYTESERVED(file)) {", "if (false) {",
           equivalent="both copies make the same calls with the same results; only the time "
                      "differs, which bench/scan.sh measures"),
    mutant("scan: no I/O check after the close", SCAN,
           "CLOSE(INFILE);\n    IOCHECK();", "CLOSE(INFILE);",
           equivalent="closing the data file's open handle cannot fail"),

    # The data file.
    mutant("file: the end test one byte early", FILEVAR,
           "return size <= position;", "return size <= position + 1;"),
    mutant("file: a short read is no error", FILEVAR,
           "if (RAWREAD(f.HANDLE, buffer, elementSize) < elementSize) {",
           "if (RAWREAD(f.HANDLE, buffer, elementSize) < 0) {"),
    mutant("file: a broken pipe on a read is an error", RAWFILE,
           "if (error != ERROR_BROKEN_PIPE) {\n            MAPOSERROR(error);\n        }\n"
           "        return 0;",
           "MAPOSERROR(error);\n        return 0;",
           equivalent="a read that gets fewer bytes than asked stores 100 over any error"),
    mutant("file: a failed pointer move is no error", RAWFILE,
           "if (error != 0) {\n            MAPOSERROR(error);", "if (error == 0) {\n"
           "            MAPOSERROR(error);"),

    # The text streams.
    mutant("text: the buffer flushed one byte late", TEXTSTREAM,
           "t.BUFPOS >= t.BUFSIZE", "t.BUFPOS > t.BUFSIZE"),
    mutant("text: a full disk's short write is no error", TEXTSTREAM,
           "INOUTRES = 101;", "INOUTRES = 0;"),
    mutant("text: the line end written one byte short", TEXTSTREAM,
           "APPEND(t, t.LINEEND + 1, t.LINEEND[0]);", "APPEND(t, t.LINEEND + 1, 1);"),
    mutant("text: the read driver's broken-pipe test inverted", TEXTSTREAM,
           "if (error != ERROR_BROKEN_PIPE) {", "if (error == ERROR_BROKEN_PIPE) {"),
    mutant("text: an output stream in input mode and a closed one swap errors", TEXTSTREAM,
           "MODE_INPUT ? 105 : 103", "MODE_INPUT ? 103 : 105"),
    mutant("text: the standard output not flushed after each write", TEXTSTREAM,
           "if (t.FLUSHFUNC != nullptr) {", "if (t.FLUSHFUNC == nullptr) {"),
    mutant("text: a failed write stores no error", TEXTSTREAM,
           "if (!WriteFile(t.HANDLE, t.BUFFER, t.BUFPOS, &written, nullptr)) {\n"
           "        MAPOSERROR(GetLastError());",
           "if (!WriteFile(t.HANDLE, t.BUFFER, t.BUFPOS, &written, nullptr)) {\n"),
    mutant("text: a standard handle closed with its stream", TEXTSTREAM,
           "if (!ISSTANDARDHANDLE(t.HANDLE)) {\n        t.CLOSEFUNC(t);",
           "{\n        t.CLOSEFUNC(t);",
           equivalent="the close routine leaves a standard handle open itself, and a stream "
           "takes its handle anew when it is opened"),

    # The run-time error report.
    mutant("report: an address's digits shifted by one", ERRORREPORT,
           "(value >> (28 - 4 * i)) & 0xF", "(value >> (24 - 4 * i)) & 0xF"),
    mutant("report: an error number's last digit lost", ERRORREPORT,
           "} while (value != 0);", "} while (value > 9);"),
    mutant("report: no empty line at the end", ERRORREPORT,
           "DUMP_STACK(t, ERRORBASE, ERRORADDR);\n    WRITELNEND(t);",
           "DUMP_STACK(t, ERRORBASE, ERRORADDR);"),
    mutant("report: a frame's word taken past the stack's top", ERRORREPORT,
           "static_cast<void*>(word + 1) > STACKTOP", "static_cast<void*>(word) > STACKTOP",
           equivalent="the walk ends at the entry routine's frame, below the stack's last word"),
    mutant("report: the frame walk one frame longer", ERRORREPORT,
           "count > MAX_FRAME_DUMP", "count >= MAX_FRAME_DUMP",
           equivalent="no error of the program lies more than two frames deep"),
    mutant("report: the I/O result left set for the report", RUNERROR,
           "uint16_t number = INOUTRES;\n    INOUTRES = 0;", "uint16_t number = INOUTRES;"),

    # The key wait and the key translation.
    mutant("keys: the key wait a busy loop", KEYBOARD, "Sleep(1);", "Sleep(0);"),
    mutant("keys: a plain Tab read as Shift+Tab", KEYS,
           "AddKeyOf(out, control.key, control.ch, alt);",
           "AddKeyOf(out, control.key, control.ch, alt | (c == '\\t' ? kShift : 0));"),
    mutant("keys: Shift+Tab read as Tab", KEYS,
           "{'Z', kTabKey, '\\t', kShift, false},", "{'Z', kTabKey, '\\t', 0, false},"),
    mutant("keys: Backspace as DEL carries DEL", KEYS,
           "{0x7F, kBackspaceKey, '\\b'},", "{0x7F, kBackspaceKey, 0x7F},"),
    mutant("keys: Ctrl+Backslash with Shift", KEYS,
           "{28, '\\\\', kCtrl},", "{28, '\\\\', kCtrl | kShift},"),
    mutant("keys: the cursor keys Right and Left swapped", KEYS,
           "{'C', kRightKey},", "{'C', kLeftKey},"),
    mutant("keys: xterm's modifier parameter off by one", KEYS,
           "if ((param - 1) & bit.bits)", "if (param & bit.bits)"),
    mutant("keys: Ctrl with a letter one letter on", KEYS,
           "FindTypingKey(uint8_t('a' + c - 1), shifted);",
           "FindTypingKey(uint8_t('a' + c), shifted);"),

    # The file cache and the lookup of names.
    mutant("filecache: a byte read one past the block", FILECACHE,
           "c.blockStart) < static_cast<uint64_t>(c.blockLength);",
           "c.blockStart) <= static_cast<uint64_t>(c.blockLength);"),
    mutant("filecache: a move before the start succeeds", FILECACHE,
           "return MoveTarget(c, method, distance, position) && position >= 0;",
           "return MoveTarget(c, method, distance, position);"),
    mutant("filecache: a move from the end starts a byte early", FILECACHE,
           "method == FILE_END ? c.size : 0", "method == FILE_END ? c.size - 1 : 0"),
    mutant("filecache: a move's low part sign-extended", FILECACHE,
           "| static_cast<uint32_t>(low));", "| static_cast<uint64_t>(int64_t(low)));"),
    mutant("files: a non-blocking descriptor waited for in poll first", FILES,
           "((flags & O_ACCMODE) == O_WRONLY || (flags & O_NONBLOCK))",
           "((flags & O_ACCMODE) == O_WRONLY)"),
    mutant("files: a descriptor without a file type waited for in poll", FILES,
           "if (::fstat(fd, &status) == 0 && (status.st_mode & S_IFMT) == 0)\n        return false;",
           ""),
    mutant("files: the data file opened beside a standard output that writes it", FILES,
           "        posix::WrittenByStandardDescriptor(status)) {", "        false) {"),
    mutant("names: the last match in byte order, not the first", NAMES,
           "candidate < best", "candidate > best"),
    mutant("names: case folding ignores a range's step", NAMES,
           "if ((c - range->first) % range->step != 0)\n        return c;", ""),
    mutant("names: an existing part looked up without regard to case", NAMES,
           "if (::stat((matched + name).c_str(), &status) != 0) {", "{"),
    mutant("names: a link to nothing taken for the file", NAMES,
           " &&\n            ::stat((folder + \"/\" + candidate).c_str(), &status) == 0)", ")"),

    # The renderers.
    mutant("render: a blank of another colour shows a cell nothing wrote", RENDER,
           "(shown.ch == U' ' && shown.attr == want.attr)", "shown.ch == U' '"),
    mutant("render: a scroll of every shown row drawn over", RENDER,
           "if ((s.count < 0 && -s.count >= height) || height < 2)",
           "if (s.count >= height || -s.count >= height || height < 2)"),
    mutant("render: a scroll region of one row", RENDER,
           "if ((s.count < 0 && -s.count >= height) || height < 2)",
           "if (s.count < 0 && -s.count >= height)"),
    mutant("render: bright and dark colours swapped", RENDER,
           "(fg & 8 ? 90 : 30)", "(fg & 8 ? 30 : 90)"),
    mutant("render: the cursor's column one short", RENDER,
           "AppendNumber(x + 1, out);\n    out += 'H';", "AppendNumber(x, out);\n    out += 'H';"),
    mutant("render: the cursor taken to stay in the last column", RENDER,
           "if (x + 1 < columns_ && c < 0x80)", "if (x + 1 <= columns_ && c < 0x80)",
           equivalent="no cell and no cursor lies in the column past the last, the place the "
           "terminal's cursor is then taken to be"),
    mutant("render: the cursor not shown at the end", RENDER,
           "out += \"\\x1b[0m\\x1b[?25h\";", "out += \"\\x1b[0m\";",
           equivalent="every frame ends with the cursor shown, and the end draws its last frame "
           "whole first"),
    mutant("plain: the line's row moved past the bottom on a scroll down", PLAIN,
           "row_ = std::min(row_ + n, scroll.bottom);", "row_ = row_ + n;"),
    mutant("plain: a space is no blank", PLAIN,
           "return cell.ch == 0 || cell.ch == U' ';", "return cell.ch == 0;"),
    mutant("plain: a row as long as its line printed again", PLAIN,
           "if (size_t(end) <= line_.size())", "if (size_t(end) < line_.size())"),

    # The signals.
    mutant("signals: the control pipes made without a spare descriptor", CONTROL,
           "const int spare = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);\n"
           "    if (spare >= 0 && ::pipe2(controlPipe, O_CLOEXEC) == 0) {",
           "const int spare = -1;\n    if (::pipe2(controlPipe, O_CLOEXEC) == 0) {"),
    mutant("signals: SIGUSR2 left to its default action", CONTROL,
           "SIGUSR1, SIGUSR2,   SIGPIPE,", "SIGUSR1, SIGPIPE,   SIGPIPE,"),
    mutant("signals: the last real-time signal left to its default action", CONTROL,
           "sig <= SIGRTMAX; ++sig)", "sig < SIGRTMAX; ++sig)"),
    mutant("signals: SIGTTIN left to its default action", CONTROL,
           "{SIGTSTP, SIGTTIN, SIGTTOU}", "{SIGTSTP, SIGTTOU, SIGTTOU}"),
    mutant("signals: a signal ignored at start taken all the same", CONTROL,
           "        ::sigaction(sig, &previous, nullptr);\n", "        (void)previous;\n"),
    mutant("signals: a handled close event does not end the process", CONTROL,
           "if (handled && event != CTRL_CLOSE_EVENT)", "if (handled)"),
    mutant("signals: every handler routine runs, not only up to the first that takes it",
           CONTROL, "it != handlers.rend() && !handled; ++it)", "it != handlers.rend(); ++it)"),
    mutant("signals: Ctrl+Break taken for Ctrl+C", CONTROL,
           ": sig == SIGQUIT ? CTRL_BREAK_EVENT", ": sig == SIGQUIT ? CTRL_C_EVENT"),
]
