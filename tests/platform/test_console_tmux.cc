// The console layer in a real terminal emulator: tmux, 80x24, read back with
// capture-pane.  Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a probe program inside a private tmux server and checks what a user would see there: text,
// cursor, reported key and terminal modes. The fixture writes a shell script and starts it in a
// session; after that, test and probe meet through files in one temporary directory and through
// the terminal. A test waits for the ready file, sends keys, then waits for the status file before
// it reads the key report and the saved modes. Start must come before Screen, Cursor or Keys,
// which address the session it creates.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool WaitFor(const std::string& path, int ms = 10000)
{
    // Tries ms / 20 times, so 500 times by default; an ms below 20 gives false without looking
    // even once.
    for (int i = 0; i < ms / 20; ++i) {
        if (Exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class InTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        char dirTemplate[] = "/tmp/console-tmux-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        // The process id and test name keep tests that run at the same time on separate servers,
        // so kill-server in one can't end another's session.
        socket_ = "console-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped or failed, with these strings still empty; the
        // checks keep it from acting on names that were never made.
        if (!socket_.empty())
            Shell(TmuxCommand("kill-server") + " 2>/dev/null");
        if (!dir_.empty())
            Shell("rm -rf '" + dir_ + "'");
    }
    std::string TmuxCommand(const std::string& args) const
    {
        // -f /dev/null keeps the user's own tmux configuration from changing keys or colours.
        return "tmux -L '" + socket_ + "' -f /dev/null " + args;
    }
    // Starts the probe in a fresh 80x24 session; `before` runs first in the
    // same shell (to place the cursor).
    void Start(const std::string& scene, const std::string& before = "")
    {
        std::string script = dir_ + "/run.sh";
        std::ofstream s(script);
        // status is renamed into place last, so once it exists it is complete and stty-after has
        // been written. The final sleep keeps the shell, and with it the pane, alive for Screen
        // after the probe has ended.
        s << "cd '" << dir_ << "'\n"
          << before << "\n"
          << "stty -g > stty-before\n"
          << "'" << CONSOLE_PROBE << "' '" << dir_ << "' " << scene << "\n"
          << "echo $? > status.tmp; stty -g > stty-after; mv status.tmp status\n"
          << "sleep 60\n";
        // Closing flushes the script to disk before bash reads it.
        s.close();
        Shell(TmuxCommand("new-session -d -x 80 -y 24 'bash " + script + "'"));
    }
    std::vector<std::string> Screen() const
    {
        std::string text = Shell(TmuxCommand("capture-pane -p"));
        std::vector<std::string> rows;
        std::stringstream s(text);
        std::string row;
        while (std::getline(s, row))
            rows.push_back(row);
        // Pads or cuts to the pane's height, so a test may index rows 0 to 23 even if the capture
        // failed.
        rows.resize(24);
        return rows;
    }
    std::string Cursor() const
    {
        return Shell(TmuxCommand("display -p '#{cursor_x},#{cursor_y}'"));
    }
    void Keys(const std::string& keys) const { Shell(TmuxCommand("send-keys " + keys)); }
    int Status()
    {
        if (!WaitFor(dir_ + "/status"))
            return -1;
        return std::atoi(Slurp(dir_ + "/status").c_str());
    }
    void ExpectModesPutBack()
    {
        EXPECT_EQ(Slurp(dir_ + "/stty-before"), Slurp(dir_ + "/stty-after"));
    }
    // Start, then waits until the probe has made the file `ready`.
    bool StartAndWait(const std::string& scene, const std::string& before,
                      const std::string& ready = "ready")
    {
        Start(scene, before);
        return WaitFor(dir_ + "/" + ready);
    }
    // Presses keys; the probe ends with status, having reported the key
    // keyReport (none when empty), and the terminal has its modes back.
    void PressAndExpect(const std::string& keys, int status, const std::string& keyReport)
    {
        Keys(keys);
        // Status comes first because it waits for the end of the probe; the key report and modes
        // are read after that.
        EXPECT_EQ(Status(), status);
        if (keyReport.empty()) {
            EXPECT_FALSE(Exists(dir_ + "/key"));
        } else {
            EXPECT_EQ(Slurp(dir_ + "/key"), keyReport);
        }
        ExpectModesPutBack();
    }

    std::string dir_;
    std::string socket_;
};

} // namespace

TEST_F(InTmux, CellsScrollsAndGlyphsAsDrawn)
{
    ASSERT_TRUE(StartAndWait("screen", "clear"));
    // The ready file and the drawing take different routes, so the file can be seen before tmux
    // has processed the output.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Slurp(dir_ + "/info"), "size 80x24 window 0,0-79,23 attr 07\n");
    std::vector<std::string> rows = Screen();
    EXPECT_EQ(rows[0], "------");
    EXPECT_EQ(rows[1], "row 03");
    // The scroll moved text up two rows, so row 12 is on screen row 10. Six characters and 34
    // spaces put the copy of row 02 at column 40.
    EXPECT_EQ(rows[10], "row 12" + std::string(34, ' ') + "row 02");
    EXPECT_EQ(rows[21], "row 23" + std::string(73, ' ') + "Z");
    EXPECT_EQ(rows[22], "Y");
    EXPECT_EQ(rows[23], "cp437 ☺☻♥•◙←⌂░╔█");
    EXPECT_EQ(Cursor(), "2,22\n");
    // Row 5 was drawn in bright yellow on blue before scrolling to row 3.
    std::string colours = Shell(TmuxCommand("capture-pane -p -e -S 3 -E 3"));
    EXPECT_NE(colours.find("row 05"), std::string::npos) << colours;
    EXPECT_NE(colours.find("93"), std::string::npos) << colours;
    EXPECT_NE(colours.find("44"), std::string::npos) << colours;

    // vk, scan and state are in hexadecimal, char in decimal: 51 is 'Q' and 113 is 'q'.
    PressAndExpect("q", 0, "vk 51 scan 10 char 113 state 0\n");
    rows = Screen();
    EXPECT_EQ(rows[22], "Y done"); // at the cursor, column 2
}

TEST_F(InTmux, AKeyWithModifiersAndCtrlCAsAKey)
{
    ASSERT_TRUE(StartAndWait("keys", "clear"));
    PressAndExpect("C-c", 0, "vk 43 scan 2E char 3 state 8\n");
}

TEST_F(InTmux, CtrlBackslashEndsTheProcessAtOnce)
{
    ASSERT_TRUE(StartAndWait("keys", "clear"));
    // A shell reports a process ended by a signal as 128 plus its number; SIGQUIT is 3, hence 131.
    PressAndExpect("'C-\\'", 131, "");
}

TEST_F(InTmux, AKeyTypedBeforeTheConsoleIsUsedIsKept)
{
    ASSERT_TRUE(StartAndWait("typeahead", "clear", "waiting"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PressAndExpect("Up", 0, "vk 26 scan 48 char 0 state 100\n");
}

TEST_F(InTmux, TheCursorOnTheLastRowIsFound)
{
    ASSERT_TRUE(StartAndWait(
        "keys", "clear; i=0; while [ $i -lt 30 ]; do echo line $i; i=$((i+1)); done; printf abc"));
    // Thirty lines overflow the 24 rows, leaving abc on row 23; a further scroll by one puts it on
    // row 22.
    PressAndExpect("F5", 0, "vk 74 scan 3F char 0 state 0\n");
    // "done" went where the cursor was: after "abc" on the last row.
    EXPECT_EQ(Screen()[22], "abcdone");
}

TEST_F(InTmux, IllFormedUtf8ShowsAsReplacementCharacters)
{
    ASSERT_TRUE(StartAndWait("utf8", "clear"));
    std::vector<std::string> rows;
    for (int i = 0; i < 100; ++i) { // the frame follows within milliseconds
        rows = Screen();
        if (rows[0] != "")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    EXPECT_EQ(rows[0], "a" + r + r + r + "b" + r + r + r + r + "c" + r + r +
                           "d\xE2\x82\xAC"
                           "e");
    Keys("q");
    EXPECT_EQ(Status(), 0);
    ExpectModesPutBack();
}
