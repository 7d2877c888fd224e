// SPDX-License-Identifier: GPL-3.0-or-later
// The real program and the GUI libraries it loads: a launch that shows no
// window (a plain drop, a double-click that opens the Trash, a launch handed
// over to the running program) loads none of them; one that asks a question
// loads them, and a question in the middle of a drop leaves every item
// handled as the answer says.
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon::test;

namespace {

constexpr int kExitWait = 15000;
const std::string kAlert = "Quillon Alert";

// Qt's libraries, its core among them, the X platform library and any
// platform plugin (libqxcb and its kind): a launch without a window runs on
// GLib and Xlib alone.
const std::vector<std::string> kGuiLibraries = {"libQt6Core.so", "libQt6Gui.so", "libQt6Widgets.so",
                                                "libQt6XcbQpa.so", "/platforms/"};

std::string uid() { return std::to_string(::getuid()); }

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

class GuiLibrariesE2ETest : public ::testing::Test, protected LaunchFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "no Xvfb";
        run("mkdir -p " + quote(work));
    }

    std::string makeFile(const std::string& path, const std::string& content)
    {
        writeFile(path, content);
        return path;
    }

    // The item is no longer where it was, and the home trash holds it under
    // its name with the record of where it came from.
    bool inHomeTrash(const std::string& item, const std::string& content) const
    {
        const std::string name = item.substr(item.rfind('/') + 1);
        return !exists(item) && exists(home.homeTrash() + "/files/" + name) &&
               readFile(home.homeTrash() + "/files/" + name) == content &&
               trashedFrom(home.homeTrash() + "/info/" + name + ".trashinfo") == item;
    }

    const std::string work = home.path() + "/work";
};

// ---------------------------------------------------------------------------
// Launches that show no window.

enum class Quiet {
    OneFile,
    SeveralFiles,
    OpenTrash,
    HandedOver,
    AutomaticDeletion,   // a drop of one file, then automatic deletion at quit with nothing to tell
};

struct QuietCase {
    const char* label;
    Quiet launch;
};

class QuietLaunchTest : public GuiLibrariesE2ETest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietLaunchTest, DoesItsActionWithoutLoadingTheGui)
{
    const Quiet kind = GetParam().launch;
    const int count = kind == Quiet::SeveralFiles ? 3 : kind == Quiet::OpenTrash ? 0 : 1;
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.push_back(makeFile(work + "/item " + std::to_string(i), "data " + std::to_string(i)));
    auto allTrashed = [&] {
        for (int i = 0; i < count; ++i)
            if (!inHomeTrash(items[i], "data " + std::to_string(i)))
                return false;
        return true;
    };

    // An item in the trash whose expiry date (its record's modification
    // time, at 02:02:02) is long past.
    const std::string expired = home.homeTrash() + "/files/expired";
    if (kind == Quiet::AutomaticDeletion) {
        setSettings("AutoDeleteFlag\rtrue\rAutoDeleteDays\r99\rAutoDeleteFull\r100\r");
        run("mkdir -p " + quote(home.homeTrash() + "/files") + " " + quote(home.homeTrash() + "/info"));
        writeFile(expired, "expired");
        writeFile(home.homeTrash() + "/info/expired.trashinfo",
                  "[Trash Info]\nPath=/somewhere/expired\nDeletionDate=2020-01-01T00:00:00\n");
        run("touch -d '2020-01-01 02:02:02' " + quote(home.homeTrash() + "/info/expired.trashinfo"));
    }
    // The running program the launch hands over to: the Extras window keeps it.
    std::unique_ptr<Program> running;
    std::string extras;
    if (kind == Quiet::HandedOver) {
        running = std::make_unique<Program>(std::vector<std::string>{"--launch-keys=ctrl+shift", "--"}, x.display());
        const auto shown = waitForWindows(x.display(), "Extras", kWindowWait);
        ASSERT_EQ(shown.size(), 1u) << "Ctrl+Shift at launch should open the Extras window";
        extras = shown[0];
    }
    // A gio and an xdg-open that note what they were asked and open nothing.
    const std::string bin = home.path() + "/bin";
    const std::string opened = home.path() + "/opened.log";
    std::unique_ptr<ScopedEnvironment> path;
    if (kind == Quiet::OpenTrash) {
        run("mkdir -p " + quote(bin));
        for (const char* tool : {"gio", "xdg-open"}) {
            writeFile(bin + "/" + tool,
                      std::string("#!/bin/sh\nprintf '") + tool + " %s\\n' \"$*\" >> " + quote(opened) + "\n");
            run("chmod +x " + quote(bin + "/" + tool));
        }
        const char* inherited = std::getenv("PATH");
        path = std::make_unique<ScopedEnvironment>("PATH", (bin + ":" + (inherited ? inherited : "/usr/bin:/bin")).c_str());
    }

    // A running program busy with other work answers a hand-over late: the
    // launch waits for the answer, its items sent, while its maps are read.
    if (running)
        ::kill(running->pid(), SIGSTOP);
    Program program(items, x.display());
    path.reset();
    MappedFiles maps(program.pid());
    std::function<bool()> done;
    if (kind == Quiet::OpenTrash)
        done = [&] { return exists(opened); };
    else if (kind != Quiet::HandedOver)
        done = allTrashed;
    bool waitedForTheAnswer = false;
    if (running) {
        maps.readUntilExit(nullptr, 1000);
        waitedForTheAnswer = !maps.ended();
        ::kill(running->pid(), SIGCONT);
    }
    maps.readUntilExit(done, kExitWait);
    ASSERT_TRUE(program.waitForExit(kExitWait));
    EXPECT_EQ(program.exitCode(), 0);

    if (running) {
        EXPECT_TRUE(waitedForTheAnswer) << "the launch did not wait for the running program's answer";
        // The running program takes a handed-over launch once its window
        // closes: a launch that got no answer has handled its item itself.
        EXPECT_EQ(readFile(items[0]), "data 0") << "the launch handled its item itself instead of handing it over";
        xdotool(x.display(), {"key", "--window", extras, "ctrl+w"});
        xdotool(x.display(), {"keyup", "ctrl"});
        ASSERT_TRUE(running->waitForExit(kExitWait)) << "the running program did not quit once Extras closed";
        EXPECT_EQ(running->exitCode(), 0);
    }
    if (kind == Quiet::OpenTrash) {
        EXPECT_EQ(readFile(opened), "gio open trash:///\n");
    } else {
        for (int waited = 0; waited < kExitWait && !allTrashed(); waited += 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(allTrashed()) << "not every item is in the Trash with its record";
        EXPECT_EQ(countIn(home.homeTrash() + "/info"), count);
    }
    if (kind == Quiet::AutomaticDeletion) {
        EXPECT_FALSE(exists(expired)) << "automatic deletion did not run at quit";
    }
    ASSERT_GT(maps.reads(), 0) << "the program's maps could not be read while it ran";
    if (done) {
        EXPECT_GT(maps.readsAfterTheAction(), 0)
            << "the program ended before its maps could be read after its action";
    }
    const std::vector<std::string> gui = maps.withAny(kGuiLibraries);
    EXPECT_TRUE(gui.empty()) << GetParam().label << ": the launch showed no window, yet it mapped" << joined(gui);
}

INSTANTIATE_TEST_SUITE_P(Launches, QuietLaunchTest,
                         ::testing::Values(QuietCase{"DropOfOneFile", Quiet::OneFile},
                                           QuietCase{"DropOfSeveralFiles", Quiet::SeveralFiles},
                                           QuietCase{"DoubleClickOpensTheTrash", Quiet::OpenTrash},
                                           QuietCase{"HandedOverDrop", Quiet::HandedOver},
                                           QuietCase{"DropThenAutomaticDeletion", Quiet::AutomaticDeletion}),
                         [](const auto& info) { return std::string(info.param.label); });

// A launch that asks a question has the GUI loaded while the question shows:
// the reads above see a library when it is there.
TEST_F(GuiLibrariesE2ETest, QuestionAtLaunchLoadsTheGui)
{
    std::string question;
    const std::unique_ptr<Program> program = launch({}, question);   // Ctrl: the empty question
    ASSERT_FALSE(question.empty()) << "Ctrl at launch should ask whether to empty the trash";
    MappedFiles maps(program->pid());
    const bool read = maps.read();
    answer(question, {"Return"});   // "Cancel"
    ASSERT_TRUE(program->waitForExit(kExitWait));

    EXPECT_EQ(program->exitCode(), 0);
    ASSERT_TRUE(read) << "the program's maps could not be read while its question showed";
    for (const std::string& library : kGuiLibraries)
        EXPECT_FALSE(maps.withAny({library}).empty()) << library << " is not mapped while the question shows";
}

// ---------------------------------------------------------------------------
// A question in the middle of a drop: the middle one of three items cannot go
// to the Trash, the two around it can.

enum class Refusal {
    NoTrash,        // its volume's trash folder cannot be made: a file holds its name
    NoTrashFolder,  // the same, and the item is a folder that holds an immutable file
    ReadOnly,       // its volume is mounted read-only
    Locked,         // the item is immutable
    Full,           // its volume has no room left for the item's record in its trash
};

struct MiddleCase {
    const char* label;
    Refusal refusal;
    // The text of the first question or message; MIDDLE stands for the
    // middle item's path, here and below.
    std::string question;
    std::vector<std::string> keys;   // the answer to it
    bool middleDeleted;              // else it stays where it is
    std::vector<std::string> later;  // the messages after it, each answered with OK
    int exitCode;
    // The program's log, each line after its "quillon[PID]: ".
    std::vector<std::string> log;
};

class QuestionMidDropTest : public GuiLibrariesE2ETest, public ::testing::WithParamInterface<MiddleCase> {};

TEST_P(QuestionMidDropTest, AsksAndHandlesEveryItemAsTheAnswerSays)
{
    const MiddleCase& c = GetParam();
    std::unique_ptr<SystemLog> log;
    if (SystemLog::skipReason().empty())
        log = std::make_unique<SystemLog>();
    std::unique_ptr<LoopVolume> volume;
    std::string middle;
    if (c.refusal == Refusal::Locked) {
        middle = makeFile(work + "/middle", "middle");
        if (run("chattr +i " + quote(middle)).status != 0)
            GTEST_SKIP() << "this file system has no immutable attribute";
    } else {
        QUILLON_SKIP_WITHOUT_LOOP();
        // Without delayed allocation every write takes its blocks at once:
        // a volume filled up says so to the next write.
        volume = std::make_unique<LoopVolume>(16, "ext4", c.refusal == Refusal::Full ? "nodelalloc" : "");
        const std::string top = volume->mountPoint();
        if (c.refusal == Refusal::NoTrashFolder) {
            middle = top + "/middle";
            run("mkdir " + quote(middle));
            makeFile(middle + "/kept", "kept");
            ASSERT_EQ(run("chattr +i " + quote(middle + "/kept")).status, 0);
        } else {
            middle = makeFile(top + "/middle", "middle");
        }
        if (c.refusal == Refusal::NoTrash || c.refusal == Refusal::NoTrashFolder) {
            writeFile(top + "/.Trash-" + uid(), "not a trash");
        } else if (c.refusal == Refusal::ReadOnly) {
            ASSERT_EQ(run("mount -o remount,ro " + quote(top)).status, 0);
        } else {
            // The trash is there; the volume is filled to its last block.
            run("mkdir -p " + quote(top + "/.Trash-" + uid() + "/files") + " " + quote(top + "/.Trash-" + uid() + "/info"));
            run("dd if=/dev/zero of=" + quote(top + "/filler") + " bs=64k 2>/dev/null; for i in $(seq 5000); do "
                "printf x > " + quote(top) + "/filler-$i || break; done 2>/dev/null");
            ASSERT_NE(run("echo x > " + quote(top + "/probe")).status, 0) << "the volume still has room";
            run("rm -f " + quote(top + "/probe"));
        }
    }
    const std::string first = makeFile(work + "/first", "first");
    const std::string third = makeFile(work + "/third", "third");

    // The texts of the questions and messages, read as a screen reader reads them.
    AccessibleText screenReader;
    auto shownText = [&](int pid) {
        std::string text;
        for (int waited = 0; waited < 3000 && text.empty(); waited += 100) {
            text = screenReader.description(pid, kAlert);
            if (text.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (std::size_t m = text.find(middle); m != std::string::npos; m = text.find(middle))
            text.replace(m, middle.size(), "MIDDLE");
        return text;
    };
    std::unique_ptr<ScopedEnvironment> accessible =
        std::make_unique<ScopedEnvironment>("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    Program program({first, middle, third}, x.display());
    accessible.reset();
    const std::string question = waitForQuestion();
    MappedFiles maps(program.pid());
    const bool read = !question.empty() && maps.read();
    const std::string asked = question.empty() ? std::string() : shownText(program.pid());
    // The drop goes from its last item to its first: the question holds the
    // first one back until it is answered.
    const bool thirdWentFirst = inHomeTrash(third, "third");
    const bool firstWaited = readFile(first) == "first";
    press(c.keys);
    std::vector<std::string> told;
    std::string last = question;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWait);
    while (!question.empty() && program.running() && std::chrono::steady_clock::now() < end) {
        const auto ids = waitForWindows(x.display(), kAlert, 100);
        if (!ids.empty() && ids.front() != last) {
            last = ids.front();
            const std::string text = shownText(program.pid());
            // A window gone before it could be read (the answered question
            // closing as it is listed) is no later message.
            const auto still = waitForWindows(x.display(), kAlert, 100);
            if (text.empty() && std::find(still.begin(), still.end(), last) == still.end())
                continue;
            told.push_back(text);
            answer(last, {"Return"});
        }
    }
    const bool ended = program.waitForExit(kExitWait);
    run("chattr -R -i " + quote(middle));

    ASSERT_FALSE(question.empty()) << "the middle item did not bring a question";
    ASSERT_TRUE(ended);
    if (screenReader.available()) {
        EXPECT_EQ(asked, c.question);
        EXPECT_EQ(told, c.later);
    } else {
        EXPECT_EQ(told.size(), c.later.size());
    }
    EXPECT_TRUE(thirdWentFirst) << "the last item was not in the Trash when the question came";
    // A move that fails without a question is told once the drop is done.
    EXPECT_EQ(firstWaited, c.refusal != Refusal::Full) << "the first item did not wait for the answer";
    EXPECT_EQ(program.exitCode(), c.exitCode);
    // The items around the middle one are in the Trash with their records.
    EXPECT_TRUE(inHomeTrash(first, "first"));
    EXPECT_TRUE(inHomeTrash(third, "third"));
    EXPECT_EQ(namesIn(home.homeTrash() + "/files"), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(namesIn(home.homeTrash() + "/info"),
              (std::vector<std::string>{"first.trashinfo", "third.trashinfo"}));
    if (c.middleDeleted) {
        EXPECT_FALSE(exists(middle)) << "the middle item was not deleted";
    } else if (c.refusal == Refusal::NoTrashFolder) {
        EXPECT_EQ(namesIn(middle), std::vector<std::string>{"kept"});
        EXPECT_EQ(readFile(middle + "/kept"), "kept");
    } else {
        EXPECT_EQ(readFile(middle), "middle") << "the middle item did not stay as it was";
    }
    if (c.refusal == Refusal::Full) {
        EXPECT_EQ(countIn(volume->mountPoint() + "/.Trash-" + uid() + "/files"), 0);
        EXPECT_EQ(countIn(volume->mountPoint() + "/.Trash-" + uid() + "/info"), 0) << "a record was left";
    }
    if (volume && c.refusal == Refusal::ReadOnly) {
        EXPECT_FALSE(exists(volume->mountPoint() + "/.Trash-" + uid()));
    }
    if (volume && (c.refusal == Refusal::NoTrash || c.refusal == Refusal::NoTrashFolder)) {
        EXPECT_EQ(readFile(volume->mountPoint() + "/.Trash-" + uid()), "not a trash");
    }

    if (log) {
        const std::string prefix = "quillon[" + std::to_string(program.pid()) + "]: ";
        std::vector<std::string> lines;
        for (std::string line : log->messages()) {
            const std::size_t at = line.find(prefix);
            if (at == std::string::npos)
                continue;
            line = line.substr(at + prefix.size());
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            for (std::size_t m = line.find(middle); m != std::string::npos; m = line.find(middle))
                line.replace(m, middle.size(), "MIDDLE");
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.log);
    }
    // The question brought the GUI up.
    ASSERT_TRUE(read) << "the program's maps could not be read while its question showed";
    for (const std::string& library : kGuiLibraries)
        EXPECT_FALSE(maps.withAny({library}).empty()) << library << " is not mapped while the question shows";
}

const std::string kNoTrashLeft = "not handled as asked: MIDDLE: its volume has no trash; left where it is";
const std::string kNoTrash = "Some items could not be left in the trash.  Do you wish to delete them immediately?";

INSTANTIATE_TEST_SUITE_P(
    Answers, QuestionMidDropTest,
    ::testing::Values(
        MiddleCase{"NoTrashCancel", Refusal::NoTrash, kNoTrash, {"Return"}, false, {}, 1, {kNoTrashLeft}},
        MiddleCase{"NoTrashDelete", Refusal::NoTrash, kNoTrash, {"Tab", "space"}, true, {}, 0, {}},
        MiddleCase{"ReadOnlyCancel", Refusal::ReadOnly, kNoTrash, {"Return"}, false, {}, 1, {kNoTrashLeft}},
        MiddleCase{"ReadOnlyDelete", Refusal::ReadOnly, kNoTrash, {"Tab", "space"}, false,
                   {"middle is locked or busy and could not be deleted."}, 1,
                   {"not handled as asked: MIDDLE: not deleted: Read-only file system"}},
        MiddleCase{"NoTrashDeleteFails", Refusal::NoTrashFolder, kNoTrash, {"Tab", "space"}, false,
                   {"This item could not be deleted and was left where it is:\nMIDDLE/kept (not deleted: Operation not "
                    "permitted)"},
                   1, {"not handled as asked: MIDDLE/kept: not deleted: Operation not permitted"}},
        // The move fails without a question: the closing message tells it.
        MiddleCase{"FullOK", Refusal::Full,
                   "middle: No space left on device. The item could not be moved to the trash and was left where it is.",
                   {"Return"}, false, {}, 1, {"not handled as asked: MIDDLE: No space left on device"}},
        MiddleCase{"LockedOK", Refusal::Locked, "middle is locked or busy and could not be moved to the trash.", {"Return"}, false, {}, 1,
                   {"not handled as asked: MIDDLE: locked or busy"}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// The program without its windows' library (a broken installation): what
// needs no window is done all the same; a launch that must ask ends told, on
// standard error and in its status, and the item it would have asked about
// stays where it is.

TEST_F(GuiLibrariesE2ETest, WithoutItsWindowsLibraryOnlyWhatMustAskFailsAndSaysWhy)
{
    const std::string alone = work + "/alone";
    run("mkdir -p " + quote(alone) + " && cp " + quote(QUILLON_BINARY) + " " + quote(alone + "/quillon"));
    auto launch = [&](const std::string& item, std::string& errors) {
        const std::string err = work + "/errors";
        const int status = run("cd " + quote(work) + " && env -u QT_QPA_PLATFORM DISPLAY=" + quote(x.display()) +
                               " timeout -s KILL 60 " + quote(alone + "/quillon") + " " + quote(item) + " 2>" +
                               quote(err) + " </dev/null").status;
        errors = readFile(err);
        return status;
    };
    std::string errors;
    const std::string plain = makeFile(work + "/plain", "plain");
    EXPECT_EQ(launch(plain, errors), 0) << errors;
    EXPECT_TRUE(inHomeTrash(plain, "plain"));

    // An item of the trash itself cannot go to the trash: that is told.
    const std::string trashed = home.homeTrash() + "/files/plain";
    EXPECT_NE(launch(trashed, errors), 0);
    EXPECT_NE(errors.find("the windows could not be brought up: its windows library (quillon-windows.so) is not "
                          "installed"),
              std::string::npos)
        << errors;
    EXPECT_EQ(readFile(trashed), "plain");
}

} // namespace
