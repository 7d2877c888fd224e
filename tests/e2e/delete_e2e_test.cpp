// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under its own X server, launched with Ctrl held on the
// items it is given: files deleted or shredded, "Force Delete" declined, and
// loop volumes whose Trash is emptied or shredded, whose free space is
// wiped and whose content is erased. The files and devices are checked
// afterwards.
#include "TestSupport.h"
#include "TestUser.h"

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon::test;

namespace {

constexpr int kExitWait = 60000;
const std::string kAlert = "Quillon Alert";

std::string uid() { return std::to_string(::getuid()); }

class DeleteE2ETest : public ::testing::Test, protected LaunchFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "no Xvfb";
        run("mkdir -p " + quote(work));
    }

    // True when no window titled title other than previous comes within the time.
    bool nothingMore(const std::string& previous, int milliseconds = 1500)
    {
        return next(kAlert, previous, milliseconds).empty() && next("Warning!", previous, 200).empty();
    }

    const std::string work = home.path() + "/work";
};

// ---------------------------------------------------------------------------
// Three files: one question, and its answer for all three.

struct FilesCase {
    const char* label;
    std::vector<std::string> keys;   // to "Are you sure you wish to delete the selected items?"
    bool overwritten;
};

class ThreeFilesTest : public DeleteE2ETest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(ThreeFilesTest, OneQuestionForAllThree)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string at = volume.mountPoint();
    const std::vector<std::string> items = {at + "/one", at + "/two $HOME `id`", at + "/three\n\xff"};
    // Large enough that the shred lets events run on its way, as the later
    // items of the drop arrive. Each file's own pattern shows on the device
    // whether its data was overwritten.
    constexpr size_t size = 2 * 1024 * 1024;
    std::vector<std::string> marks;
    for (size_t i = 0; i < items.size(); ++i) {
        marks.push_back("QUILLON-FILE-MARK-" + std::to_string(i) + "\n");
        std::string content;
        while (content.size() < size)
            content += marks.back();
        writeFile(items[i], content);
        ASSERT_GT(volume.countOnDevice(marks.back()), 0) << items[i];
    }

    std::string question;
    auto program = launch(items, question);
    ASSERT_FALSE(question.empty());
    answer(question, GetParam().keys);
    const bool single = nothingMore(question);
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_TRUE(single) << "a second question came";
    EXPECT_EQ(program->exitCode(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_FALSE(exists(items[i])) << items[i];
        EXPECT_EQ(volume.countOnDevice(marks[i]) == 0, GetParam().overwritten) << items[i];
    }
    EXPECT_EQ(countIn(home.homeTrash() + "/files"), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ThreeFilesTest,
                         ::testing::Values(FilesCase{"Shred", {"Tab", "space"}, true},
                                           FilesCase{"Delete", {"Tab", "Tab", "space"}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeleteE2ETest, ForceDeleteAnsweredNoDeletesNothingAndSaysNothing)
{
    const std::string item = work + "/kept";
    writeFile(item, "kept");

    std::string question;
    auto program = launch({item}, question);
    ASSERT_FALSE(question.empty());
    answer(question, {"Tab", "Tab", "Tab", "space"});
    const std::string confirm = next(kAlert, question);
    ASSERT_FALSE(confirm.empty());
    answer(confirm, {"Escape"});   // "No"
    const bool quiet = nothingMore(confirm) && next("Authenticate", "", 300).empty();
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_TRUE(quiet);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(readFile(item), "kept");
}

// The processor time a process has used so far, in clock ticks.
long cpuTicks(int pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long user = 0, system = 0;
    // state, then fields 4 to 13, then utime and stime (fields 14 and 15).
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            user = std::stol(field);
        if (n == 15)
            system = std::stol(field);
    }
    return user + system;
}

// While the Ctrl-drop's question waits for its answer, the drop's thousands
// of later items wait on it without turning the loop: the program's
// processor time stays flat. Cancel then leaves every item.
TEST_F(DeleteE2ETest, AQuestionWaitingOnThousandsOfItemsCostsNoProcessorTime)
{
    constexpr int count = 20000;
    ASSERT_EQ(run("cd " + quote(work) + " && seq -f 'f%.0f' 1 " + std::to_string(count) + " | xargs touch").status,
              0);
    std::vector<std::string> items;
    for (int i = 1; i <= count; ++i)
        items.push_back(work + "/f" + std::to_string(i));
    std::string question;
    auto program = launch(items, question);
    ASSERT_FALSE(question.empty());
    // Every later item has come and waits.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long before = cpuTicks(program->pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long after = cpuTicks(program->pid());
    answer(question, {"Return"});   // "Cancel", the default
    ASSERT_TRUE(program->waitForExit(kExitWait));
    ASSERT_GE(before, 0);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    EXPECT_LT(after - before, perSecond / 4) << "processor time while the question waited 5 s";
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(countIn(work), count) << "Cancel left every item";
}

// ---------------------------------------------------------------------------
// Disks.

TEST_F(DeleteE2ETest, HomeVolumeGetsNoQuestionButTheInUseMessage)
{
    const std::string startup = run("findmnt -nvo TARGET --target " + quote(home.path())).output;
    const std::string mountPoint = startup.substr(0, startup.find('\n'));
    ASSERT_FALSE(mountPoint.empty());

    std::string message;
    auto program = launch({mountPoint}, message);
    ASSERT_FALSE(message.empty());
    const std::string shown = run("DISPLAY=" + quote(x.display()) + " xdotool getwindowname " + message).output;
    answer(message, {"Return"});
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_TRUE(isMounted(mountPoint));
    EXPECT_EQ(program->exitCode(), 1) << "the disk was not handled as asked";
    EXPECT_EQ(shown, kAlert + "\n");
}

struct DiskCase {
    const char* label;
    std::vector<std::string> keys;   // to the disk question
    bool warning;                    // the "Warning!" confirmation comes
};

class DiskTest : public DeleteE2ETest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskTest, TheAnswerActsOnThatVolumeAlone)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const std::string label = GetParam().label;
    LoopVolume volume;
    const std::string trash = volume.mountPoint() + "/.Trash-" + uid();
    const std::string kept = volume.mountPoint() + "/kept";
    writeFile(kept, "kept");
    const std::string waste = volume.mountPoint() + "/waste";
    const std::string mark = "QUILLON-WASTE-MARK";
    std::string marked;
    while (marked.size() < 3000)
        marked += mark + "\n";
    writeFile(waste, marked);
    ASSERT_GT(volume.countOnDevice(mark), 0);
    run("mkdir -p " + quote(volume.mountPoint() + "/folder/sub") + " && touch " +
        quote(volume.mountPoint() + "/folder/sub/deep"));
    const std::string homeWaste = work + "/home waste";
    writeFile(homeWaste, "home");
    ASSERT_EQ(run("trash-put " + quote(waste) + " " + quote(volume.mountPoint() + "/folder") + " " +
                  quote(homeWaste))
                  .status,
              0);

    std::string question;
    auto program = launch({volume.mountPoint()}, question);
    ASSERT_FALSE(question.empty());
    answer(question, GetParam().keys);
    if (GetParam().warning) {
        const std::string warning = next("Warning!", "");
        ASSERT_FALSE(warning.empty());
        answer(warning, {"Tab", "space"});   // "Erase"
    }
    const bool quiet = nothingMore(question);
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_TRUE(quiet);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(isMounted(volume.mountPoint()));
    EXPECT_EQ(countIn(home.homeTrash() + "/files"), 1) << "another volume's trash was touched";
    if (label == "EraseDisk") {
        EXPECT_EQ(countIn(volume.mountPoint()), 0);
        return;
    }
    EXPECT_EQ(readFile(kept), "kept");
    if (label == "WipeFreeSpace") {
        EXPECT_EQ(countIn(trash + "/files"), 2);
        return;
    }
    EXPECT_EQ(countIn(trash + "/files"), 0);
    EXPECT_EQ(countIn(trash + "/info"), 0);
    EXPECT_EQ(volume.countOnDevice(mark) == 0, label == "ShredTrash") << "what the device holds of the waste";
}

INSTANTIATE_TEST_SUITE_P(Answers, DiskTest,
                         ::testing::Values(DiskCase{"EmptyTrash", {"Tab", "Tab", "Tab", "Tab", "space"}, false},
                                           DiskCase{"ShredTrash", {"Tab", "Tab", "Tab", "space"}, false},
                                           DiskCase{"WipeFreeSpace", {"Tab", "Tab", "space"}, false},
                                           DiskCase{"EraseDisk", {"Tab", "space"}, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The free-space wipe from the real program: the volume's free space goes to
// about nothing and comes back, no filler stays, and what a deleted file
// held is gone from the device.
TEST_F(DeleteE2ETest, WipeFreeSpaceOverwritesWhatADeletedFileLeft)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(32);
    // ext4 keeps a few hundred blocks even from root for its own
    // bookkeeping; with that pool at 0 every free block is the wipe's to reach.
    ASSERT_EQ(run("echo 0 > /sys/fs/ext4/$(basename $(findmnt -n -o SOURCE " + quote(volume.mountPoint()) +
                  "))/reserved_clusters")
                  .status,
              0);
    const std::string pattern = "QUILLON-WIPE-PATTERN-7f3a9c";
    // The deleted file covered every block the volume had free.
    run("cd " + quote(volume.mountPoint()) + " && yes " + pattern + " | head -c 64M > secret; sync; rm secret; sync");
    ASSERT_EQ(run("grep -qaF " + quote(pattern) + " " + quote(volume.image())).status, 0)
        << "the pattern should be on the device before the wipe";
    struct statvfs before {};
    ASSERT_EQ(::statvfs(volume.mountPoint().c_str(), &before), 0);
    const double size = double(before.f_blocks) * before.f_frsize;
    const double freeBefore = double(before.f_bavail) * before.f_frsize;

    // What the file system wrote to the device in all: a fill that comes and
    // goes between two looks at the free space still shows here.
    const std::string written = "/sys/fs/ext4/$(basename $(findmnt -n -o SOURCE " + quote(volume.mountPoint()) +
                                "))/lifetime_write_kbytes";
    const double writtenBefore = std::atof(run("cat " + written).output.c_str()) * 1024;

    std::string question;
    auto program = launch({volume.mountPoint()}, question);
    ASSERT_FALSE(question.empty());
    answer(question, {"Tab", "Tab", "space"});
    double leastFree = freeBefore;
    for (int waited = 0; waited < kExitWait && !program->waitForExit(0); waited += 20) {
        struct statvfs now {};
        if (::statvfs(volume.mountPoint().c_str(), &now) == 0)
            leastFree = std::min(leastFree, double(now.f_bavail) * now.f_frsize);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(program->waitForExit(kExitWait));
    struct statvfs after {};
    ASSERT_EQ(::statvfs(volume.mountPoint().c_str(), &after), 0);
    const double freeAfter = double(after.f_bavail) * after.f_frsize;
    const double writtenDuring = std::atof(run("cat " + written).output.c_str()) * 1024 - writtenBefore;
    volume.release();

    EXPECT_EQ(program->exitCode(), 0);
    // Either the fill was seen, or at least the whole free space was written.
    EXPECT_TRUE(leastFree < 0.05 * size || writtenDuring >= 0.95 * freeBefore)
        << "the free space was never filled: least free " << leastFree << " of " << size << ", written "
        << writtenDuring << " of " << freeBefore << " free";
    EXPECT_GT(freeAfter, freeBefore - 0.02 * size) << "the space did not come back";
    EXPECT_EQ(run("grep -caF " + quote(pattern) + " " + quote(volume.image())).output, "0\n")
        << "the deleted file's data is still on the device";
}

// Under a limit on the size of one file (a FAT32 stick's 4 GiB, a quota,
// ulimit -f) the wipe goes on with another filler and still reaches all of
// the free space, or tells how much it could not and ends with status 1.
struct LimitCase {
    const char* label;
    rlim_t limit;    // bytes one file may hold
    bool reached;    // the whole free space is reached
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.label; }

class SizeLimitTest : public DeleteE2ETest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimitTest, WipeReachesTheFreeSpaceOrSaysHowMuchItCouldNot)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const LimitCase& c = GetParam();
    LoopVolume volume(64);
    const std::string pattern = "QUILLON-LIMIT-PATTERN-5e1d";
    run("cd " + quote(volume.mountPoint()) + " && yes " + pattern + " | head -c 96M > secret; sync; rm secret; sync");
    ASSERT_GT(volume.countOnDevice(pattern), 0) << "the pattern should be on the device before the wipe";

    std::string question;
    std::unique_ptr<Program> program;
    {
        // The program and what it starts inherit the limit; this test does not keep it.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        limited.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        program = launch({volume.mountPoint()}, question);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    ASSERT_FALSE(question.empty());
    answer(question, {"Tab", "Tab", "space"});   // "Wipe Free Space"
    // What the wipe could not reach is told in one more alert.
    int told = 0;
    std::string last = question;
    for (int waited = 0; waited < kExitWait && program->running(); waited += 100) {
        const auto ids = waitForWindows(x.display(), kAlert, 100);
        if (!ids.empty() && ids.front() != last) {
            ++told;
            last = ids.front();
            answer(last, {"Return"});
        }
    }
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_EQ(countIn(volume.mountPoint()), 1) << "a filler stayed";   // lost+found
    if (c.reached) {
        // One more filler took the rest after each limit.
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(volume.countOnDevice(pattern), 0) << "the deleted file's data is still on the device";
    } else {
        EXPECT_EQ(program->exitCode(), 1);
        EXPECT_EQ(told, 1) << "the user was not told how much was not reached";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimitTest,
                         ::testing::Values(LimitCase{"TwentyMiB", 20 * 1024 * 1024, true},
                                           LimitCase{"BelowOneBlock", 512, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Someone other than root can neither lower the pool ext4 keeps from every
// write nor write the blocks it keeps for root: the wipe fills what it may,
// then tells how much it could not reach, and the status says so. The pool
// is as it was.
TEST_F(DeleteE2ETest, WipeByAnOrdinaryUserTellsWhatItCouldNotReach)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TestUser user;
    if (!user.skipReason().empty())
        GTEST_SKIP() << user.skipReason();
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    LoopVolume volume(16);
    TempDir homes;
    const std::string userHome = homes / "home";
    const std::string above = volume.mountPoint().substr(0, volume.mountPoint().rfind('/'));
    run("chmod 755 " + quote(homes.path()) + " " + quote(above) + " && mkdir -p " + quote(userHome + "/.config") + " && chown " +
        quote(user.name()) + " " + quote(volume.mountPoint()));
    writeFile(userHome + "/.config/Quillon Preferences", "version\r1905\r");
    run("chown -R " + quote(user.name()) + ": " + quote(userHome));
    std::string pool = run("cat /sys/fs/ext4/$(basename $(findmnt -n -o SOURCE " + quote(volume.mountPoint()) +
                           "))/reserved_clusters").output;
    ASSERT_NE(pool, "0\n");
    const RunAs as{user.name(), user.uid(), user.gid(), userHome};

    std::string question;
    const std::unique_ptr<Program> launched = launch({volume.mountPoint()}, question, {"ctrl"}, &as);
    Program& program = *launched;
    ASSERT_FALSE(question.empty());
    answer(question, {"Tab", "Tab", "space"});   // "Wipe Free Space"
    int told = 0;
    std::string last = question;
    for (int waited = 0; waited < kExitWait && program.running(); waited += 100) {
        const auto ids = waitForWindows(x.display(), kAlert, 100);
        if (!ids.empty() && ids.front() != last) {
            ++told;
            last = ids.front();
            answer(last, {"Return"});
        }
    }
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(told, 1) << "the user was not told how much the wipe could not reach";
    EXPECT_EQ(countIn(volume.mountPoint()), 1) << "a filler stayed";   // lost+found
    std::string noted;
    for (const std::string& line : log.messages()) {
        if (line.find(volume.mountPoint()) != std::string::npos)
            noted += line + "\n";
    }
    EXPECT_NE(noted.find("of it could not be reached"), std::string::npos) << noted;
    EXPECT_EQ(run("cat /sys/fs/ext4/$(basename $(findmnt -n -o SOURCE " + quote(volume.mountPoint()) +
                  "))/reserved_clusters").output,
              pool);
}

// The storage notice from the real program: on btrfs, once, before the
// shred; its default answer stops and leaves the item.
TEST_F(DeleteE2ETest, ShredOnBtrfsAsksFirstAndStopLeavesTheItem)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(128, "btrfs");
    const std::string a = volume.mountPoint() + "/a";
    const std::string b = volume.mountPoint() + "/b";
    writeFile(a, "a");
    writeFile(b, "b");

    std::string question;
    auto program = launch({a, b}, question);
    ASSERT_FALSE(question.empty());
    answer(question, {"Tab", "space"});   // "Shred"
    const std::string notice = next(kAlert, question);
    ASSERT_FALSE(notice.empty()) << "no storage notice";
    answer(notice, {"Return"});   // "Stop"
    const bool once = nothingMore(notice);
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_TRUE(once);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(readFile(a), "a");
    EXPECT_EQ(readFile(b), "b");
}

} // namespace
