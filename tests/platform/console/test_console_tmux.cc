// The console layer in a real terminal emulator: tmux, 80x24, read back with
// capture-pane.  Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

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

// Polls `done` until it holds; false if it still does not after 30 s, a
// bound far above what a loaded machine takes.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WaitFor(const std::string& path)
{
    return WaitUntil([&] { return Exists(path); });
}

using Rows = std::vector<std::string>;

// Whether the screen shows these rows, by number.
bool HasRows(const Rows& screen, const std::vector<std::pair<int, std::string>>& rows)
{
    for (const auto& [y, text] : rows) {
        if (screen[y] != text)
            return false;
    }
    return true;
}

bool ContainsAll(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts) {
        if (text.find(part) == std::string::npos)
            return false;
    }
    return true;
}

class InTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CI installs tmux: there a missing one fails the test.
        if (std::system("tmux -V >/dev/null 2>&1") != 0) {
            if (std::getenv("CI") != nullptr)
                FAIL() << "tmux is not installed, which CI must have";
            GTEST_SKIP() << "tmux is not installed";
        }
        char dirTemplate[] = "/tmp/console-tmux-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        socket_ = "console-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        if (!socket_.empty())
            Shell(TmuxCommand("kill-server") + " 2>/dev/null");
        if (!dir_.empty())
            Shell("rm -rf '" + dir_ + "'");
    }
    std::string TmuxCommand(const std::string& args) const
    {
        return "tmux -L '" + socket_ + "' -f /dev/null " + args;
    }
    // Starts the probe in a fresh 80x24 session; `before` runs first in the
    // same shell (to place the cursor).
    void Start(const std::string& scene, const std::string& before = "")
    {
        std::string script = dir_ + "/run.sh";
        std::ofstream s(script);
        s << "cd '" << dir_ << "'\n"
          << before << "\n"
          << "stty -g > stty-before\n"
          << "'" << CONSOLE_PROBE << "' '" << dir_ << "' " << scene << "\n"
          << "echo $? > status.tmp; stty -g > stty-after; mv status.tmp status\n"
          << "sleep 60\n";
        s.close();
        Shell(TmuxCommand("new-session -d -x 80 -y 24 'bash " + script + "'"));
    }
    Rows Screen() const
    {
        std::string text = Shell(TmuxCommand("capture-pane -p"));
        Rows rows;
        std::stringstream s(text);
        std::string row;
        while (std::getline(s, row))
            rows.push_back(row);
        rows.resize(24);
        return rows;
    }
    // The screen once `done` holds for it, or as it is after 30 s.  The
    // probe's frame thread draws what the console calls did some time after
    // them, so one capture can find the screen not yet or half drawn.
    Rows WaitForScreen(const std::function<bool(const Rows&)>& done) const
    {
        Rows rows;
        WaitUntil([&] {
            rows = Screen();
            return done(rows);
        });
        return rows;
    }
    // Expects row y to read `text`, once the frame that draws it has come.
    void ExpectRow(int y, const std::string& text) const
    {
        Rows rows = WaitForScreen([&](const Rows& now) { return now[y] == text; });
        EXPECT_EQ(rows[y], text) << "row " << y;
    }
    // Row y with its colours as escape sequences.
    std::string ColouredRow(int y) const
    {
        const std::string row = std::to_string(y);
        return Shell(TmuxCommand("capture-pane -p -e -S " + row + " -E " + row));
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
    // Creates the file `name` in the probe's folder.
    void Note(const std::string& name) const { std::ofstream(dir_ + "/" + name).close(); }
    // The probe ends with status, having reported the key keyReport (none
    // when empty), and the terminal has its modes back.
    void ExpectEnd(int status, const std::string& keyReport)
    {
        EXPECT_EQ(Status(), status);
        if (keyReport.empty()) {
            EXPECT_FALSE(Exists(dir_ + "/key"));
        } else {
            EXPECT_EQ(Slurp(dir_ + "/key"), keyReport);
        }
        ExpectModesPutBack();
    }
    // Presses keys, then ExpectEnd.
    void PressAndExpect(const std::string& keys, int status, const std::string& keyReport)
    {
        Keys(keys);
        ExpectEnd(status, keyReport);
    }

    std::string dir_;
    std::string socket_;
};

} // namespace

TEST_F(InTmux, CellsScrollsAndGlyphsAsDrawn)
{
    ASSERT_TRUE(StartAndWait("screen", "clear"));
    EXPECT_EQ(Slurp(dir_ + "/info"), "size 80x24 window 0,0-79,23 attr 07\n");
    const std::vector<std::pair<int, std::string>> drawn = {
        {0, "------"},
        {1, "row 03"},
        {10, "row 12" + std::string(34, ' ') + "row 02"},
        {21, "row 23" + std::string(73, ' ') + "Z"},
        {22, "Y"},
        {23, "cp437 ☺☻♥•◙←⌂░╔█"},
    };
    Rows rows =
        WaitForScreen([&](const Rows& now) { return HasRows(now, drawn) && Cursor() == "2,22\n"; });
    for (const auto& [y, text] : drawn)
        EXPECT_EQ(rows[y], text) << "row " << y;
    EXPECT_EQ(Cursor(), "2,22\n");
    // Row 5 was drawn in bright yellow (93) on blue (44) before scrolling to
    // row 3.
    const std::vector<std::string> row3 = {"row 05", "93", "44"};
    std::string colours;
    WaitUntil([&] {
        colours = ColouredRow(3);
        return ContainsAll(colours, row3);
    });
    for (const std::string& part : row3)
        EXPECT_NE(colours.find(part), std::string::npos) << colours;

    PressAndExpect("q", 0, "vk 51 scan 10 char 113 state 0\n");
    ExpectRow(22, "Y done"); // at the cursor, column 2
}

TEST_F(InTmux, AKeyWithModifiersAndCtrlCAsAKey)
{
    ASSERT_TRUE(StartAndWait("keys", "clear"));
    PressAndExpect("C-c", 0, "vk 43 scan 2E char 3 state 8\n");
}

TEST_F(InTmux, CtrlBackslashEndsTheProcessAtOnce)
{
    ASSERT_TRUE(StartAndWait("keys", "clear"));
    PressAndExpect("'C-\\'", 131, "");
}

// The key goes in while the probe, before its first console call, waits for
// the file "typed".  The terminal still has the shell's modes and echoes the
// key: once the echo shows, the key is in the probe's input, and "typed"
// lets the probe go on.
TEST_F(InTmux, AKeyTypedBeforeTheConsoleIsUsedIsKept)
{
    ASSERT_TRUE(StartAndWait("typeahead", "clear", "waiting"));
    Keys("Up");
    ExpectRow(0, "^[[A");
    Note("typed");
    ExpectEnd(0, "vk 26 scan 48 char 0 state 100\n");
}

TEST_F(InTmux, TheCursorOnTheLastRowIsFound)
{
    ASSERT_TRUE(StartAndWait(
        "keys", "clear; i=0; while [ $i -lt 30 ]; do echo line $i; i=$((i+1)); done; printf abc"));
    PressAndExpect("F5", 0, "vk 74 scan 3F char 0 state 0\n");
    // "done" went where the cursor was: after "abc" on the last row.
    ExpectRow(22, "abcdone");
}

TEST_F(InTmux, IllFormedUtf8ShowsAsReplacementCharacters)
{
    ASSERT_TRUE(StartAndWait("utf8", "clear"));
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    ExpectRow(0, "a" + r + r + r + "b" + r + r + r + r + "c" + r + r +
                     "d\xE2\x82\xAC"
                     "e");
    Keys("q");
    EXPECT_EQ(Status(), 0);
    ExpectModesPutBack();
}
