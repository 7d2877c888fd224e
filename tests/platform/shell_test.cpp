// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Shell.h"

#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <thread>

using namespace quillon;
using quillon::test::quote;
using quillon::test::run;

namespace {

// Polls the interactive shell until condition holds for what it has printed
// so far, or until a generous limit (a guard against hanging, not a timing).
bool pollUntil(Shell& shell, std::string& transcript,
               const std::function<bool(const std::string&)>& condition, int seconds = 30)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        shell.Poll();
        transcript += shell.ReadAll();
        if (condition(transcript))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs an interactive shell to its end and returns everything it printed.
std::string runToEnd(Shell& shell, std::string transcript = {})
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shell.IsRunning() && std::chrono::steady_clock::now() < limit) {
        shell.Poll();
        transcript += shell.ReadAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    transcript += shell.ReadAll();
    return transcript;
}

// A process is gone when /proc no longer lists it or it is a zombie waiting
// for init: either way it runs no more.
bool processAlive(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
    }
    return false;
}

// Living members of a session, as "pid state" lines (empty when none).
std::string livingInSession(pid_t session)
{
    std::string living;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long parent = 0, group = 0, sid = 0;
        fields >> state >> parent >> group >> sid;
        if (sid == session && state != "Z" && state != "X")
            living += entry.path().filename().string() + " " + state + "\n";
    }
    return living;
}

std::set<pid_t> pidsIn(const std::string& transcript)
{
    std::set<pid_t> pids;
    static const std::regex marker("pid:([0-9]+)");
    for (auto it = std::sregex_iterator(transcript.begin(), transcript.end(), marker);
         it != std::sregex_iterator(); ++it)
        pids.insert(static_cast<pid_t>(std::stoi((*it)[1])));
    return pids;
}

// ---------------------------------------------------------------------------
// Mode 0

struct SyncCase {
    const char* name;
    std::string command;
    std::string output;
    int status;
};

class ShellSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(ShellSync, CollectsOutputAndStatus)
{
    Shell shell;
    shell.Execute(GetParam().command);
    EXPECT_EQ(shell.Result, GetParam().output);
    EXPECT_EQ(shell.ErrorCode, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellSync,
    ::testing::Values(
        SyncCase{"Output", "echo hello", "hello\n", 0},
        SyncCase{"ErrorsInterleaved", "echo one; echo two >&2; echo three", "one\ntwo\nthree\n", 0},
        SyncCase{"ExitStatus", "echo failing >&2; exit 3", "failing\n", 3},
        SyncCase{"Environment", "printf '%s|%s' \"$LC_ALL\" \"$SUDO_PROMPT\"", "C|Password:", 0},
        SyncCase{"EnglishMessages", "ls /nonexistent-quillon-path 2>&1 | grep -c 'No such file'", "1\n", 0},
        SyncCase{"BashQuoting", "printf %s $'a\\tb'", "a\tb", 0},
        SyncCase{"MissingCommand", "/nonexistent-quillon-tool",
                 "/bin/bash: line 1: /nonexistent-quillon-tool: No such file or directory\n", 127},
        SyncCase{"KilledBySignal", "kill -KILL $$", "", 128 + SIGKILL},
        // Nothing to read: a command waiting for input gets end of file at once.
        SyncCase{"NoInput", "read -r line; echo \"read:$?\"", "read:1\n", 0},
        // No terminal either, so nothing can stop to ask for a password.
        SyncCase{"NoTerminal", "tty", "not a tty\n", 1},
        SyncCase{"BinaryBytes", "printf '\\x00\\xff\\n'", std::string("\0\xff\n", 3), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellSyncTest, LargeOutputArrivesWhole)
{
    Shell shell;
    shell.Execute("head -c 3000000 /dev/zero | tr '\\0' a; echo end >&2");
    ASSERT_EQ(shell.ErrorCode, 0);
    EXPECT_EQ(shell.Result, std::string(3000000, 'a') + "end\n");
}

TEST(ShellSyncTest, DoesNotWaitForABackgroundProcess)
{
    // The background sleeper keeps the output pipe open; the shell itself is
    // done, and that is what Execute waits for.
    Shell shell;
    const auto started = std::chrono::steady_clock::now();
    shell.Execute("sleep 1000 & echo \"pid:$!\"");
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::set<pid_t> pids = pidsIn(shell.Result);
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    ASSERT_EQ(pids.size(), 1u) << shell.Result;
    EXPECT_EQ(shell.ErrorCode, 0);
    EXPECT_LT(waited, std::chrono::seconds(100)) << "Execute waited for the background sleep";
}

TEST(ShellSyncTest, DoesNotWaitForABackgroundProcessThatKeepsWriting)
{
    // A leftover that writes without pause keeps the pipe from ever running
    // dry; Execute must still return once the shell is done, while the
    // writer (which outlives our closed pipe, until timeout ends it) runs on.
    Shell shell;
    shell.Execute("timeout 10 bash -c 'trap \"\" PIPE; while :; do echo leftover; done' & echo \"pid:$!\"; sleep 0.3");
    const std::set<pid_t> pids = pidsIn(shell.Result);
    ASSERT_EQ(pids.size(), 1u) << shell.Result;
    const pid_t writer = *pids.begin();
    const bool stillWriting = processAlive(writer);
    ::kill(writer, SIGTERM);
    EXPECT_EQ(shell.ErrorCode, 0);
    EXPECT_TRUE(stillWriting) << "Execute waited until the background writer ended";
}

// ---------------------------------------------------------------------------
// Mode 2

TEST(ShellInteractiveTest, HoldsAPasswordConversation)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute("read -r -s -p Password: pw; echo; echo \"got:$pw\"");
    ASSERT_TRUE(shell.IsRunning());
    EXPECT_GT(shell.PID(), 0);
    std::string transcript;
    ASSERT_TRUE(pollUntil(shell, transcript, [](const std::string& t) { return contains(t, "Password:"); }))
        << transcript;
    const std::string secret = "s3cret with spaces $HOME `x` \"q\"";
    shell.WriteLine(secret);
    transcript = runToEnd(shell, transcript);
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_TRUE(contains(transcript, "got:" + secret)) << transcript;
    // Typed without echo: the secret shows once, in the reply only.
    EXPECT_EQ(transcript.find(secret), transcript.rfind(secret)) << transcript;
    EXPECT_EQ(shell.ReadAll(), "");
}

TEST(ShellInteractiveTest, ChildRunsOnATerminalWithOurEnvironment)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute("test -t 0 && test -t 1 && echo \"terminal $LC_ALL $SUDO_PROMPT\"; exit 4");
    const std::string transcript = runToEnd(shell);
    EXPECT_TRUE(contains(transcript, "terminal C Password:")) << transcript;
    EXPECT_EQ(shell.ErrorCode, 4);
}

TEST(ShellInteractiveTest, LongEchoedLinesDoNotWrap)
{
    // An interactive bash echoes what is typed through its line editor, which
    // breaks lines at the terminal's width.
    Shell shell;
    shell.Mode = 2;
    shell.Execute("bash --norc --noprofile -i");
    std::string transcript;
    ASSERT_TRUE(pollUntil(shell, transcript, [](const std::string& t) { return contains(t, "$ ") || contains(t, "# "); }))
        << transcript;
    const std::string word(600, 'w');
    shell.WriteLine("echo " + word + "; exit");
    transcript = runToEnd(shell, transcript);
    const size_t echoed = transcript.find("echo " + word + "; exit");
    ASSERT_NE(echoed, std::string::npos) << transcript;
    EXPECT_NE(transcript.find(word, echoed + 5 + word.size()), std::string::npos) << transcript;
}

TEST(ShellInteractiveTest, OutputAtTheVeryEndIsNotLost)
{
    for (int round = 0; round < 20; ++round) {
        Shell shell;
        shell.Mode = 2;
        shell.Execute("head -c 20000 /dev/zero | tr '\\0' x; echo END");
        const std::string transcript = runToEnd(shell);
        ASSERT_TRUE(contains(transcript, std::string(20000, 'x') + "END")) << "round " << round << ": "
                                                                          << transcript.size() << " bytes";
    }
}

// A real su, as a user for whom su must ask.
class ShellSuTest : public ::testing::Test {
protected:
    static constexpr const char* user = "quillonshell";
    // This program's own user: made here, or left by an earlier run that was
    // killed, and removed again whatever the tests did.
    static inline bool created = false;

    static void SetUpTestSuite()
    {
        if (::geteuid() != 0)
            return;
        created = run(std::string("id -u ") + user + " >/dev/null 2>&1").status == 0
            || run(std::string("useradd -M -s /bin/bash ") + user).status == 0;
    }

    static void TearDownTestSuite()
    {
        if (created)
            run(std::string("userdel ") + user);
        created = false;
    }

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "creating the test user needs root";
        ASSERT_EQ(run(std::string("id -u ") + user + " >/dev/null 2>&1").status, 0) << "no test user";
    }
};

TEST_F(ShellSuTest, WrongPasswordIsRefused)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute(std::string("runuser -u ") + user + " -- /usr/bin/su -c true root");
    std::string transcript;
    ASSERT_TRUE(pollUntil(shell, transcript, [](const std::string& t) { return contains(t, "Password:"); }))
        << transcript;
    shell.WriteLine("certainly-not-the-password");
    transcript = runToEnd(shell, transcript);
    EXPECT_TRUE(contains(transcript, "su: Authentication failure")) << transcript;
    EXPECT_NE(shell.ErrorCode, 0);
}

TEST_F(ShellSuTest, CloseInTheMiddleOfTheConversationEndsSu)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute(std::string("runuser -u ") + user + " -- /usr/bin/su -c true root");
    std::string transcript;
    ASSERT_TRUE(pollUntil(shell, transcript, [](const std::string& t) { return contains(t, "Password:"); }))
        << transcript;
    const pid_t session = shell.PID();
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(livingInSession(session), "");
}

// Close ends the child and everything it started, however it started it.
struct CloseCase {
    const char* name;
    std::string command;
    size_t sleepers;
};

class ShellClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ShellClose, LeavesNoProcessBehind)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute(GetParam().command);
    std::string transcript;
    const size_t expected = GetParam().sleepers;
    ASSERT_TRUE(pollUntil(shell, transcript, [&](const std::string& t) {
        return pidsIn(t).size() >= expected && contains(t, "ready");
    })) << transcript;
    const std::set<pid_t> sleepers = pidsIn(transcript);
    for (pid_t pid : sleepers)
        ASSERT_TRUE(processAlive(pid)) << pid;
    const pid_t session = shell.PID();

    shell.Close();

    EXPECT_FALSE(shell.IsRunning());
    for (pid_t pid : sleepers)
        EXPECT_FALSE(processAlive(pid)) << "sleeper " << pid << " survived\n" << transcript;
    EXPECT_FALSE(processAlive(session));
    EXPECT_EQ(livingInSession(session), "");
    for (pid_t pid : sleepers)
        ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellClose,
    ::testing::Values(
        CloseCase{"Grandchildren", "sleep 1000 & echo pid:$!; sleep 1000 & echo pid:$!; echo ready; wait", 2},
        // A shell with job control puts each job in a process group of its
        // own, as the administrator's interactive shell after su does.
        CloseCase{"OwnProcessGroups",
                  "set -m; sleep 1000 & echo pid:$!; (sleep 1000 & echo pid:$!; wait) & echo ready; wait", 2},
        CloseCase{"IgnoringHangUpAndTerm",
                  "trap '' HUP TERM; sleep 1000 & echo pid:$!; sleep 1000 & echo pid:$!; echo ready; wait", 2},
        // A session of its own, as sudo makes for the command it runs.
        CloseCase{"NewSession", "setsid sleep 1000 & echo pid:$!; echo ready; wait", 1},
        // The shell itself has already ended; its background job, in a
        // process group of its own, lives on and belongs to init now.
        CloseCase{"ShellAlreadyEnded", "set -m; trap '' HUP; sleep 1000 & echo pid:$!; echo ready", 1},
        CloseCase{"DeepTree", "bash -c 'bash -c \"sleep 1000 & echo pid:\\$!; wait\" & wait' & echo ready; wait",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellInteractiveTest, EndsWhileALeftoverKeepsWriting)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute("trap '' HUP; yes leftover & echo pid:$!; sleep 0.2");
    const std::string transcript = runToEnd(shell);
    EXPECT_FALSE(shell.IsRunning());
    const std::set<pid_t> writers = pidsIn(transcript);
    ASSERT_EQ(writers.size(), 1u);
    shell.Close();
    for (pid_t pid : writers)
        EXPECT_FALSE(processAlive(pid));
}

TEST(ShellInteractiveTest, CloseAfterTheEndAndTwiceIsHarmless)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute("echo done");
    const std::string transcript = runToEnd(shell);
    EXPECT_TRUE(contains(transcript, "done"));
    shell.Close();
    shell.Close();
    EXPECT_FALSE(shell.IsRunning());
}

TEST(ShellInteractiveTest, ExecuteAgainEndsThePreviousChild)
{
    Shell shell;
    shell.Mode = 2;
    shell.Execute("sleep 1000 & echo pid:$!; echo ready; wait");
    std::string transcript;
    ASSERT_TRUE(pollUntil(shell, transcript, [](const std::string& t) { return contains(t, "ready"); }));
    const std::set<pid_t> first = pidsIn(transcript);
    shell.Execute("echo second");
    EXPECT_TRUE(contains(runToEnd(shell), "second"));
    for (pid_t pid : first)
        EXPECT_FALSE(processAlive(pid));
}

} // namespace
