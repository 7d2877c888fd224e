// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under its own X server: items dropped on it (given as
// arguments), a double-click (no arguments), keys held at launch, questions
// answered from the keyboard, and the files on disk checked afterwards.
#include "TestSupport.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon::test;

namespace {

constexpr int kExitWait = 15000;
const std::string kAlert = "Quillon Alert";

std::string uid() { return std::to_string(::getuid()); }

class DropE2ETest : public ::testing::Test, protected LaunchFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "no Xvfb";
        run("mkdir -p " + quote(work));
    }

    std::string makeFile(const std::string& path, const std::string& content = "data")
    {
        writeFile(path, content);
        return path;
    }

    const std::string work = home.path() + "/work";
};

// ---------------------------------------------------------------------------

struct ThreeFilesCase {
    const char* label;
    bool onVolume;
};

class ThreeFilesTest : public DropE2ETest, public ::testing::WithParamInterface<ThreeFilesCase> {};

TEST_P(ThreeFilesTest, LandInTheirTrashFromLastToFirstAndTheProgramQuits)
{
    std::unique_ptr<LoopVolume> volume;
    std::string base = work;
    std::string trash = home.homeTrash();
    if (GetParam().onVolume) {
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
        base = volume->mountPoint();
        trash = base + "/.Trash-" + uid();
    }
    std::vector<std::string> items;
    for (const char* folder : {"d 1", "d 2", "d 3"}) {
        run("mkdir -p " + quote(base + "/" + folder));
        items.push_back(makeFile(base + "/" + folder + "/same"));
    }

    Program program(items, x.display());
    // It quits by itself: no question waits for an answer.
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_EQ(program.exitCode(), 0);
    for (const std::string& item : items)
        EXPECT_FALSE(exists(item)) << item;
    EXPECT_EQ(countIn(trash + "/files"), 3);
    auto recorded = [&](const std::string& info) {
        const std::string path = trashedFrom(trash + "/info/" + info);
        // A volume's trash records the path below the volume's top folder.
        return GetParam().onVolume && !path.empty() && path[0] != '/' ? base + "/" + path : path;
    };
    EXPECT_EQ(recorded("same.trashinfo"), items[2]);
    EXPECT_EQ(recorded("same.2.trashinfo"), items[1]);
    EXPECT_EQ(recorded("same.3.trashinfo"), items[0]);
    if (GetParam().onVolume) {
        EXPECT_EQ(countIn(home.homeTrash() + "/files"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, ThreeFilesTest,
                         ::testing::Values(ThreeFilesCase{"Home", false}, ThreeFilesCase{"LoopVolume", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DropE2ETest, OddNamesAreTrashedAsThemselves)
{
    const std::vector<std::string> names = {"two\nlines", "$(touch pwned)", "`id`", "*", "bad\xff name",
                                            "q\"u'o"};
    std::vector<std::string> items;
    for (const std::string& name : names)
        items.push_back(makeFile(work + "/" + name));
    const std::string ghost = work + "/names nothing";

    std::vector<std::string> arguments = items;
    arguments.push_back(ghost);
    Program program(arguments, x.display());
    // The name that names nothing could not be trashed: the user is told.
    const bool told = !waitForQuestion().empty();
    press({"Return"});
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_TRUE(told);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(countIn(home.homeTrash() + "/files"), static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_FALSE(exists(items[i])) << items[i];
        EXPECT_EQ(trashedFrom(home.homeTrash() + "/info/" + names[i] + ".trashinfo"), items[i]);
    }
    EXPECT_FALSE(exists(work + "/pwned"));
    EXPECT_FALSE(exists(ghost));
}

// Named twice, or inside a folder named too: each item is trashed once, with
// one record, and what an earlier item took along is no failure.
TEST_F(DropE2ETest, AnItemGivenTwiceOrInsideAFolderGivenTooGoesOnceAndNothingFails)
{
    const std::string file = makeFile(work + "/file");
    const std::string folder = work + "/folder";
    run("mkdir -p " + quote(folder));
    const std::string inside = makeFile(folder + "/inside", "kept");

    Program program({file, folder, file, inside, folder + "/"}, x.display());
    // It quits by itself: no message waits for an answer.
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(namesIn(home.homeTrash() + "/files"), (std::vector<std::string>{"file", "folder"}));
    EXPECT_EQ(namesIn(home.homeTrash() + "/info"), (std::vector<std::string>{"file.trashinfo", "folder.trashinfo"}));
    EXPECT_EQ(readFile(home.homeTrash() + "/files/folder/inside"), "kept");
}

// A path longer than the system looks up (4,096 bytes) names a file that is
// there: it stays, and the reason told is its length, not its absence.
TEST_F(DropE2ETest, APathTooLongToLookUpIsToldAsTooLong)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    const std::string name(200, 'n');
    std::string deep = work;
    std::string made, down;
    while (deep.size() <= 4200) {
        deep += "/" + name;
        made += "mkdir " + name + " && cd " + name + " && ";
        down += "cd " + name + " && ";
    }
    ASSERT_EQ(run("cd " + quote(work) + " && " + made + "echo data > file").status, 0);
    const std::string item = deep + "/file";

    Program program({item}, x.display());
    const bool told = !waitForQuestion().empty();
    press({"Return"});
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_TRUE(told);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(run("cd " + quote(work) + " && " + down + "cat file").output, "data\n");
    EXPECT_EQ(countIn(home.homeTrash() + "/files"), 0);
    std::string noted;
    for (const std::string& line : log.messages()) {
        if (line.find("/file") != std::string::npos)
            noted += line + "\n";
    }
    EXPECT_NE(noted.find("File name too long"), std::string::npos) << noted;
    EXPECT_EQ(noted.find("No such file"), std::string::npos) << noted;
}

// ---------------------------------------------------------------------------
// Disks.

TEST_F(DropE2ETest, DroppedVolumeIsUnmounted)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;

    Program program({volume.mountPoint()}, x.display());
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(isMounted(volume.mountPoint()));
}

TEST_F(DropE2ETest, BusyVolumeGetsTheInUseMessageAndStaysMounted)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const int holder = ::fork();
    if (holder == 0) {
        if (::chdir(volume.mountPoint().c_str()) != 0)
            ::_exit(1);
        ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    waitForProcessLink(holder, "cwd", volume.mountPoint());

    Program program({volume.mountPoint()}, x.display());
    const bool asked = !waitForQuestion().empty();
    press({"Return"});
    const bool ended = program.waitForExit(kExitWait);
    const bool stillMounted = isMounted(volume.mountPoint());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stillMounted);
}

// ---------------------------------------------------------------------------
// Items that stay, each with its message.

enum class Stays { InsideTheTrash, Immutable };

class StaysTest : public DropE2ETest, public ::testing::WithParamInterface<Stays> {};

TEST_P(StaysTest, MessageThenTheItemIsStillThere)
{
    std::string item;
    if (GetParam() == Stays::InsideTheTrash) {
        const std::string trashFiles = home.homeTrash() + "/files";
        run("mkdir -p " + quote(trashFiles) + " " + quote(home.homeTrash() + "/info"));
        item = makeFile(trashFiles + "/already trashed");
    } else {
        item = makeFile(work + "/immutable");
        if (run("chattr +i " + quote(item)).status != 0)
            GTEST_SKIP() << "this file system has no immutable attribute";
    }

    Program program({item}, x.display());
    const bool asked = !waitForQuestion().empty();
    press({"Return"});
    const bool ended = program.waitForExit(kExitWait);
    run("chattr -i " + quote(item));

    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(exists(item));
}

INSTANTIATE_TEST_SUITE_P(Items, StaysTest, ::testing::Values(Stays::InsideTheTrash, Stays::Immutable),
                         [](const auto& info) {
                             return info.param == Stays::InsideTheTrash ? "InsideTheTrash" : "Immutable";
                         });

// A read-only volume: one question for all its items.
struct ReadOnlyCase {
    const char* label;
    std::vector<std::string> keys;
};

class ReadOnlyVolumeTest : public DropE2ETest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyVolumeTest, OneQuestionAndEveryItemStays)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::vector<std::string> items = {makeFile(volume.mountPoint() + "/one"),
                                            makeFile(volume.mountPoint() + "/two"),
                                            makeFile(volume.mountPoint() + "/three")};
    ASSERT_EQ(run("mount -o remount,ro " + quote(volume.mountPoint())).status, 0);

    Program program(items, x.display());
    const bool asked = !waitForQuestion().empty();
    // The question waits for its answer while the other items' events come in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool waited = program.running();
    const std::string question = waitForQuestion(2000);
    press(GetParam().keys);
    // No second question. "Delete" tries each item, and each one, locked on
    // its read-only volume, is told of as it is tried.
    const bool deleting = std::string(GetParam().label) == "Delete";
    int told = 0;
    for (std::string last = question;; ++told) {
        const auto ids = waitForWindows(x.display(), kAlert, 2000);
        if (ids.empty() || ids.front() == last)
            break;
        last = ids.front();
        xdotool(x.display(), {"windowfocus", "--sync", last});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        press({"Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const bool ended = program.waitForExit(kExitWait);

    EXPECT_TRUE(asked);
    EXPECT_TRUE(waited);
    EXPECT_EQ(told, deleting ? 3 : 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(program.exitCode(), 1) << "the items were left where they are";
    for (const std::string& item : items)
        EXPECT_TRUE(exists(item)) << item;
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadOnlyVolumeTest,
                         ::testing::Values(ReadOnlyCase{"Cancel", {"Return"}},
                                           ReadOnlyCase{"Delete", {"Tab", "space"}}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// "AutoAliasFlag" on: the warning once, then the links' originals.

struct AliasCase {
    const char* label;
    std::vector<std::string> keys;
    bool originalsTrashed;
};

class AliasTest : public DropE2ETest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(AliasTest, WarningOnceThenTheOriginalsOrNothing)
{
    setSettings("AutoAliasFlag\rtrue\r");
    const std::string originalA = makeFile(work + "/original a");
    const std::string originalB = makeFile(work + "/original b");
    const std::string linkA = work + "/alias a";
    const std::string linkB = work + "/alias b";
    ASSERT_EQ(::symlink(originalA.c_str(), linkA.c_str()), 0);
    ASSERT_EQ(::symlink(originalB.c_str(), linkB.c_str()), 0);

    Program program({linkA, linkB}, x.display());
    const bool asked = !waitForQuestion().empty();
    press(GetParam().keys);
    const bool askedAgain = !waitForWindows(x.display(), kAlert, 1500).empty();
    const bool ended = program.waitForExit(kExitWait);

    EXPECT_TRUE(asked);
    EXPECT_FALSE(askedAgain);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(exists(linkA));
    EXPECT_TRUE(exists(linkB));
    EXPECT_EQ(exists(originalA), !GetParam().originalsTrashed);
    EXPECT_EQ(exists(originalB), !GetParam().originalsTrashed);
    EXPECT_EQ(countIn(home.homeTrash() + "/files"), GetParam().originalsTrashed ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, AliasTest,
                         ::testing::Values(AliasCase{"Continue", {"Tab", "space"}, true},
                                           AliasCase{"Cancel", {"Escape"}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Double-clicks.

struct EmptyCase {
    const char* label;
    std::vector<std::string> keys;
};

class CtrlDoubleClickTest : public DropE2ETest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(CtrlDoubleClickTest, EmptyShredOrCancel)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string homeTrash = home.homeTrash();
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + uid();
    // Trash a file in the home and one on the volume with trash-cli's own tool.
    const std::string homeItem = makeFile(work + "/home waste", std::string(5000, 'w'));
    // The home item's data is watched through a descriptor held open, the
    // volume item's on the device itself.
    const DataWitness witness(homeItem);
    const std::string mark = "QUILLON-VOLUME-WASTE-MARK";
    std::string marked;
    while (marked.size() < 20000)
        marked += mark + "\n";
    const std::string volumeItem = makeFile(volume.mountPoint() + "/volume waste", marked);
    ASSERT_GT(volume.countOnDevice(mark), 0);
    ASSERT_EQ(run("trash-put " + quote(homeItem) + " " + quote(volumeItem)).status, 0);
    ASSERT_EQ(countIn(homeTrash + "/files"), 1);
    ASSERT_EQ(countIn(volumeTrash + "/files"), 1);

    // Ctrl goes before the answer, so that Tab and space come without it.
    std::string question;
    const std::unique_ptr<Program> launched = launch({}, question);
    Program& program = *launched;
    const bool asked = !question.empty();
    waitForQuestion(2000);
    press(GetParam().keys);
    const bool ended = program.waitForExit(kExitWait);

    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended);
    const std::string label = GetParam().label;
    const int left = label == "Cancel" ? 1 : 0;
    EXPECT_EQ(countIn(homeTrash + "/files"), left);
    EXPECT_EQ(countIn(volumeTrash + "/files"), left);
    // The records go with their items, whether emptied or shredded.
    EXPECT_EQ(countIn(homeTrash + "/info"), left);
    EXPECT_EQ(countIn(volumeTrash + "/info"), left);
    const std::string written = readFile(witness);
    EXPECT_EQ(volume.countOnDevice(mark) == 0, label == "Shred");
    if (label == "Shred") {
        ASSERT_GE(written.size(), 5000u);
        EXPECT_EQ(written.find_first_not_of('\xff'), std::string::npos);
    } else {
        EXPECT_EQ(written, std::string(5000, 'w'));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CtrlDoubleClickTest,
                         ::testing::Values(EmptyCase{"Cancel", {"Return"}}, EmptyCase{"Shred", {"Tab", "space"}},
                                           EmptyCase{"Empty", {"Tab", "Tab", "space"}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DropE2ETest, PlainDoubleClickOpensTheTrashAndQuits)
{
    // A gio that notes what it was asked, then does it.
    const std::string bin = home.path() + "/bin";
    const std::string log = home.path() + "/gio.log";
    run("mkdir -p " + quote(bin));
    // It starts with every signal at its default and none blocked, whatever
    // the program set for itself (a file-size limit's signal is caught).
    const std::string signals = home.path() + "/gio.signals";
    writeFile(bin + "/gio", "#!/bin/sh\ngrep -E '^Sig(Blk|Ign)' /proc/$$/status > " + quote(signals) +
                                "\nprintf '%s\\n' \"$*\" >> " + quote(log) + "\nexec /usr/bin/gio \"$@\"\n");
    run("chmod +x " + quote(bin + "/gio"));
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    Program program({}, x.display());
    ::setenv("PATH", path.c_str(), 1);

    ASSERT_TRUE(program.waitForExit(kExitWait));
    EXPECT_EQ(program.exitCode(), 0);
    for (int i = 0; i < 50 && !exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(readFile(log).find("open trash:///"), std::string::npos);
    // Signals 32 and 33 are the C library's own: its posix_spawn may leave
    // them ignored.
    const std::string status = readFile(signals);
    const std::size_t ignored = status.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << status;
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_EQ(std::stoull(status.substr(ignored + 8, 16), nullptr, 16) & ~0x180000000ULL, 0u) << status;
}

// With no program to open it (gio without the desktop's virtual file
// systems, xdg-open with nothing for folders) the Trash stays shut: the user
// is told, the log has it, the status is 1.
TEST_F(DropE2ETest, PlainDoubleClickThatOpensNothingIsToldAndFails)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    const std::string bin = home.path() + "/bin";
    run("mkdir -p " + quote(bin));
    writeFile(bin + "/gio", "#!/bin/sh\necho 'gio: trash:///: Operation not supported' >&2\nexit 2\n");
    writeFile(bin + "/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    run("chmod +x " + quote(bin) + "/*");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    Program program({}, x.display());
    ::setenv("PATH", path.c_str(), 1);

    const bool told = !waitForQuestion().empty();
    press({"Return"});
    ASSERT_TRUE(program.waitForExit(kExitWait));
    EXPECT_TRUE(told) << "the user was not told";
    EXPECT_EQ(program.exitCode(), 1);
    const std::vector<std::string> lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("not handled as asked: the Trash: no file manager opened it") != std::string::npos &&
               line.find("status 3") != std::string::npos;
    }));
}

// ---------------------------------------------------------------------------

// A drop that comes while the running program waits on a question is a drop
// of its own: it waits for that answer, then its item goes to the Trash.
TEST_F(DropE2ETest, SecondDropDuringTheFirstWaitsItsTurn)
{
    const std::string locked = makeFile(work + "/locked");
    if (run("chattr +i " + quote(locked)).status != 0)
        GTEST_SKIP() << "this file system has no immutable attribute";
    const std::string later = makeFile(work + "/dropped later", "later");

    // The first drop waits on its message about the locked file.
    Program first({locked}, x.display());
    const bool asked = !waitForQuestion().empty();
    Program second({later}, x.display());
    const bool secondEnded = second.waitForExit(kExitWait);
    const bool laterWaited = exists(later);
    waitForQuestion(2000);
    press({"Return"});
    const bool firstEnded = first.waitForExit(kExitWait);
    run("chattr -i " + quote(locked));

    EXPECT_TRUE(asked);
    EXPECT_TRUE(secondEnded);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(laterWaited) << "the second drop did not wait for the first one's answer";
    EXPECT_TRUE(firstEnded);
    EXPECT_EQ(first.exitCode(), 1) << "the locked item was not trashed, yet the program said all was done";
    EXPECT_FALSE(exists(later));
    EXPECT_EQ(readFile(home.homeTrash() + "/files/dropped later"), "later");
    EXPECT_TRUE(exists(locked));
}

// An item that could not be trashed is told, logged, and the exit status is
// not 0; the items that could be trashed are.
TEST_F(DropE2ETest, AnItemLeftBehindIsLoggedAndFailsTheLaunch)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    const std::string locked = makeFile(work + "/locked one");
    if (run("chattr +i " + quote(locked)).status != 0)
        GTEST_SKIP() << "this file system has no immutable attribute";
    const std::string free = makeFile(work + "/free one");

    Program program({locked, free}, x.display());
    const bool asked = !waitForQuestion().empty();
    press({"Return"});
    const bool ended = program.waitForExit(kExitWait);
    run("chattr -i " + quote(locked));

    EXPECT_TRUE(asked);
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(exists(locked));
    EXPECT_FALSE(exists(free));
    // One prefix, the program's name with its process id, as syslog writes it.
    const std::string prefix = "quillon[" + std::to_string(program.pid()) + "]: ";
    bool logged = false;
    for (const std::string& line : log.messages()) {
        logged = logged || line.find(prefix + "not handled as asked: " + locked) != std::string::npos;
        EXPECT_EQ(line.find("quillon: quillon"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged) << "the system log has no line " << prefix << "not handled as asked: " << locked;
}

// Under a file-size limit (ulimit -f 0) no record can be written: the drop
// is not cut short by the limit's signal, but leaves every item where it is,
// with no record, tells the user, logs each item and fails.
TEST_F(DropE2ETest, AFileSizeLimitLeavesEveryItemAndIsTold)
{
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    SystemLog log;
    const std::vector<std::string> items = {makeFile(work + "/one"), makeFile(work + "/two")};
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    Program program(items, x.display());   // the limit goes with it
    ::setrlimit(RLIMIT_FSIZE, &saved);

    const bool told = !waitForQuestion().empty();
    press({"Return"});
    ASSERT_TRUE(program.waitForExit(kExitWait));

    EXPECT_TRUE(told);
    EXPECT_EQ(program.exitCode(), 1);
    for (const std::string& item : items)
        EXPECT_EQ(readFile(item), "data") << item;
    if (exists(home.homeTrash() + "/info")) {
        EXPECT_EQ(countIn(home.homeTrash() + "/info"), 0);
    }
    const std::string prefix = "quillon[" + std::to_string(program.pid()) + "]: not handled as asked: ";
    for (const std::string& item : items) {
        bool logged = false;
        for (const std::string& line : log.messages())
            logged = logged || line.find(prefix + item) != std::string::npos;
        EXPECT_TRUE(logged) << "the system log has no line " << prefix << item;
    }
}

// Twenty launches at once (a script, or a user dropping in quick succession):
// one becomes the running program, the others hand their items over, and
// every item reaches the Trash.
TEST_F(DropE2ETest, TwentyLaunchesAtOnceTrashAllTwenty)
{
    constexpr int launches = 20;
    std::vector<std::string> items;
    for (int i = 0; i < launches; ++i)
        items.push_back(makeFile(work + "/item " + std::to_string(i), std::to_string(i)));
    std::vector<std::unique_ptr<Program>> programs;
    for (const std::string& item : items)
        programs.push_back(std::make_unique<Program>(std::vector<std::string>{item}, x.display()));
    for (auto& program : programs) {
        ASSERT_TRUE(program->waitForExit(60000));
        EXPECT_EQ(program->exitCode(), 0);
    }
    for (int i = 0; i < launches; ++i) {
        EXPECT_FALSE(exists(items[i])) << items[i];
        EXPECT_EQ(readFile(home.homeTrash() + "/files/item " + std::to_string(i)), std::to_string(i));
    }
    EXPECT_EQ(countIn(home.homeTrash() + "/info"), launches);
}

} // namespace
