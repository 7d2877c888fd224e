// The real program under a private X server: first run, the quit timer, the
// hand-over from a second launch, and the standard quit.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace quillon::test;

namespace {

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.running())
            GTEST_SKIP() << "Xvfb could not start";
    }

    std::string settingsPath() const { return home.configHome() + "/Quillon Preferences"; }

    // An info file with no item, old enough for the clean-up to count it lost.
    std::string plantOrphanInfo() const
    {
        const std::string info = home.homeTrash() + "/info";
        run("mkdir -p " + quote(info) + " " + quote(home.homeTrash() + "/files"));
        const std::string orphan = info + "/gone.trashinfo";
        writeFile(orphan, "[Trash Info]\nPath=/nowhere/gone\nDeletionDate=2020-01-01T00:00:00\n");
        run("touch -d '2 hours ago' " + quote(orphan));
        return orphan;
    }

    static bool exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    TempHome home;
    XServer x;
};

TEST_F(LaunchTest, FirstRunWritesTheVersionAndLaterRunsLeaveTheFile)
{
    {
        Program first({}, x.display());
        ASSERT_TRUE(first.waitForExit(15000)) << "the first launch did not quit by itself";
        EXPECT_EQ(first.exitCode(), 0);
    }
    const std::string written = readFile(settingsPath());
    EXPECT_NE(written.find("version\r1905\r"), std::string::npos) << written;

    // Back-date the file: a run that took the first-run road would rewrite it.
    run("touch -d '2020-01-01' " + quote(settingsPath()));
    struct stat before;
    ASSERT_EQ(::stat(settingsPath().c_str(), &before), 0);
    {
        Program second({}, x.display());
        ASSERT_TRUE(second.waitForExit(15000));
    }
    struct stat after;
    ASSERT_EQ(::stat(settingsPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(readFile(settingsPath()), written);
}

TEST_F(LaunchTest, QuitTimerRunsTheCleanUpOnTheWayOut)
{
    const std::string orphan = plantOrphanInfo();
    Program plain({}, x.display());
    ASSERT_TRUE(plain.waitForExit(15000));
    EXPECT_FALSE(exists(orphan)) << "the clean-up script did not run at quit";
}

TEST_F(LaunchTest, SecondLaunchHandsItsReopenToTheRunningOne)
{
    std::unique_ptr<Program> first;
    {
        HeldKeys ctrl(x.display(), {"ctrl"});
        first = std::make_unique<Program>(std::vector<std::string>{}, x.display());
        ASSERT_EQ(waitForWindows(x.display(), "Quillon Alert", 15000).size(), 1u)
            << "Ctrl at launch should ask whether to empty the trash";
    }
    Program second({}, x.display());
    ASSERT_TRUE(second.waitForExit(10000)) << "the second launch kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first->running());
    // The re-open repeats the first launch's action: a second question.
    const auto questionsAfter = [this](size_t wanted) {
        std::vector<std::string> windows;
        for (int waited = 0; waited < 10000 && windows.size() < wanted; waited += 200)
            windows = waitForWindows(x.display(), "Quillon Alert", 200);
        return windows.size();
    };
    EXPECT_EQ(questionsAfter(2), 2u);
    // The running program still holds the channel: a second launch that had
    // taken over itself would have left none behind for a third.
    Program third({}, x.display());
    ASSERT_TRUE(third.waitForExit(10000));
    EXPECT_EQ(questionsAfter(3), 3u);
}

TEST_F(LaunchTest, CtrlQQuitsWithoutTheCleanUp)
{
    const std::string orphan = plantOrphanInfo();
    HeldKeys ctrl(x.display(), {"ctrl"});
    Program program({}, x.display());
    const auto windows = waitForWindows(x.display(), "Quillon Alert", 15000);
    ASSERT_EQ(windows.size(), 1u);
    xdotool(x.display(), {"windowactivate", "--sync", windows[0]});
    xdotool(x.display(), {"key", "--window", windows[0], "ctrl+q"});
    ASSERT_TRUE(program.waitForExit(10000)) << "Ctrl+Q did not quit";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(exists(orphan)) << "the standard quit ran the clean-up script";
}

// A running program on its way out takes no more messages; a launch that gets
// no answer handles its items itself instead of losing them.
TEST_F(LaunchTest, LaunchWithoutAnAnswerTakesOver)
{
    const std::string socketPath = home.path() + "/.run/quillon.socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    std::thread silent([listening] {
        const int client = ::accept(listening, nullptr, nullptr);
        char buffer[4096];
        while (client >= 0 && ::read(client, buffer, sizeof buffer) > 0) {
        }
        if (client >= 0)
            ::close(client);
    });

    TempDir dir;
    writeFile(dir / "dropped", "x");
    Program program({dir / "dropped"}, x.display());
    const bool ended = program.waitForExit(30000);
    ::shutdown(listening, SHUT_RDWR);
    ::close(listening);
    silent.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(exists(dir / "dropped"));
    EXPECT_EQ(readFile(home.homeTrash() + "/files/dropped"), "x");
}

TEST_F(LaunchTest, OddArgumentsEndQuietly)
{
    std::vector<std::string> arguments{"/no/such/item", std::string("/tmp/bad\xff\xfe name"), "-style",
                                       "--help"};
    for (int i = 0; i < 100; ++i)
        arguments.push_back("/no/such/item-" + std::to_string(i));
    Program program(arguments, x.display());
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
