// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in scripts on real trash folders: the home trash of a fresh home
// and the trash of a loop-mounted volume.
#include "TestSupport.h"
#include "TestUser.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "platform/Failures.h"
#include "platform/FolderState.h"
#include "platform/Trash.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
using namespace quillon::test;

namespace {

// Puts an item and its info file into a trash directory, as a mover would.
void plant(const std::string& trash, const std::string& name, bool withItem, const std::string& age)
{
    run("mkdir -p " + quote(trash + "/files") + " " + quote(trash + "/info"));
    if (withItem) {
        run("mkdir -p " + quote(trash + "/files/" + name) + " && echo data > " +
            quote(trash + "/files/" + name + "/inside"));
    }
    const std::string info = trash + "/info/" + name + ".trashinfo";
    writeFile(info, "[Trash Info]\nPath=/somewhere/" + name + "\nDeletionDate=2026-01-01T00:00:00\n");
    run("touch -d " + quote(age) + " " + quote(info));
}

class ScriptsTest : public ::testing::Test {
protected:
    std::string homeTrash() const { return home.homeTrash(); }
    TempHome home;
};

TEST_F(ScriptsTest, CleanupRemovesOnlyOldInfoFilesWhoseItemIsGone)
{
    plant(homeTrash(), "kept", true, "2 hours ago");
    plant(homeTrash(), "lost", false, "2 hours ago");
    plant(homeTrash(), "moving", false, "now");  // a move under way: info first, item next
    plant(homeTrash(), "odd name $`*\n", false, "2 hours ago");
    writeFile(homeTrash() + "/directorysizes",
              "4096 1700000000 kept\n4096 1700000000 lost\n8192 1700000000 odd%20%24\n");

    Scripts::QuillonCleanup();

    EXPECT_TRUE(exists(homeTrash() + "/info/kept.trashinfo"));
    EXPECT_FALSE(exists(homeTrash() + "/info/lost.trashinfo"));
    EXPECT_TRUE(exists(homeTrash() + "/info/moving.trashinfo"));
    EXPECT_FALSE(exists(homeTrash() + "/info/odd name $`*\n.trashinfo"));
    EXPECT_TRUE(exists(homeTrash() + "/files/kept/inside"));
    EXPECT_EQ(readFile(homeTrash() + "/directorysizes"), "4096 1700000000 kept\n");
}

// The quit's tidying skips a trash that did not change since it was last
// found tidy; whatever another program does to it afterwards is still seen.
struct LaterChange {
    const char* name;
    const char* change;   // bash in the home trash, after a first tidying
    const char* gone;     // what the next tidying removes, below the trash; none
    const char* sizes;    // the size cache after it
};

void PrintTo(const LaterChange& c, std::ostream* out) { *out << c.name; }

class TidyingWhereChanged : public ScriptsTest, public ::testing::WithParamInterface<LaterChange> {};

TEST_P(TidyingWhereChanged, AnOrphanMadeByAnotherProgramGoesAtTheNextQuit)
{
    plant(homeTrash(), "kept", true, "2 hours ago");
    plant(homeTrash(), "other", true, "2 hours ago");
    writeFile(homeTrash() + "/directorysizes", "4096 1700000000 kept\n4096 1700000000 other\n");
    // As if the quit came a while after the last change, so that the trash
    // counts as settled and is remembered as tidy.
    const std::int64_t later = FileClockNow() + 60'000'000'000;
    Scripts::QuillonCleanupWhereChanged(later);
    ASSERT_TRUE(exists(home.path() + "/.cache/quillon/tidied-trashes"));

    ASSERT_EQ(run("cd " + quote(homeTrash()) + " && " + GetParam().change).status, 0);
    Scripts::QuillonCleanupWhereChanged(later + 60'000'000'000);

    if (GetParam().gone) {
        EXPECT_FALSE(exists(homeTrash() + "/" + GetParam().gone));
    }
    EXPECT_TRUE(exists(homeTrash() + "/info/kept.trashinfo"));
    EXPECT_TRUE(exists(homeTrash() + "/files/kept/inside"));
    EXPECT_EQ(readFile(homeTrash() + "/directorysizes"), GetParam().sizes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TidyingWhereChanged,
    ::testing::Values(
        LaterChange{"ItemRemovedFromFiles", "rm -r files/other", "info/other.trashinfo", "4096 1700000000 kept\n"},
        LaterChange{"RecordWithoutItem",
                    "printf '[Trash Info]\\nPath=/x/lost\\n' > info/lost.trashinfo && "
                    "touch -d '2 hours ago' info/lost.trashinfo",
                    "info/lost.trashinfo", "4096 1700000000 kept\n4096 1700000000 other\n"},
        LaterChange{"StaleSizeLineWritten", "echo '4096 1700000000 gone' >> directorysizes", nullptr,
                    "4096 1700000000 kept\n4096 1700000000 other\n"},
        // A new folder with its old times: only its inode tells it apart.
        LaterChange{"InfoFolderReplacedKeepingItsTimes",
                    "cp -a info info.new && printf '[Trash Info]\\n' > info.new/lost.trashinfo && "
                    "touch -d '2 hours ago' info.new/lost.trashinfo && touch -r info info.new && "
                    "rm -r info && mv info.new info",
                    "info/lost.trashinfo", "4096 1700000000 kept\n4096 1700000000 other\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record spared because it was young is looked at again at the next quit,
// though nothing in the trash changed meanwhile but its age.
TEST_F(ScriptsTest, TidyingWhereChangedComesBackToARecordItSpared)
{
    plant(homeTrash(), "moving", false, "now");
    const std::int64_t later = FileClockNow() + 60'000'000'000;
    Scripts::QuillonCleanupWhereChanged(later);
    ASSERT_TRUE(exists(homeTrash() + "/info/moving.trashinfo"));

    run("touch -d '2 hours ago' " + quote(homeTrash() + "/info/moving.trashinfo"));
    Scripts::QuillonCleanupWhereChanged(later + 60'000'000'000);

    EXPECT_FALSE(exists(homeTrash() + "/info/moving.trashinfo"));
}

TEST_F(ScriptsTest, EmptyEmptiesEveryTrashAndLeavesOtherFilesAlone)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(homeTrash(), "a", true, "now");
    plant(volumeTrash, "b", true, "now");
    writeFile(homeTrash() + "/directorysizes", "4096 1700000000 a\n");
    const std::string outside = volume.mountPoint() + "/keep me";
    writeFile(outside, "stays");
    // A link in the trash is removed as a link: its target stays.
    run("ln -s " + quote(outside) + " " + quote(homeTrash() + "/files/link"));

    Scripts::Run("EmptyQuillon");

    for (const std::string& trash : {homeTrash(), volumeTrash}) {
        EXPECT_EQ(run("ls -A " + quote(trash + "/files") + " " + quote(trash + "/info")).output,
                  trash + "/files:\n\n" + trash + "/info:\n")
            << trash;
    }
    EXPECT_FALSE(exists(homeTrash() + "/directorysizes"));
    EXPECT_EQ(readFile(outside), "stays");
    EXPECT_EQ(run("trash-list").output, "");
}

// An item that cannot be deleted stays in the trash with its record, so that
// trash tools still list it and can restore it.
TEST_F(ScriptsTest, EmptyKeepsTheRecordOfAnItemItCouldNotDelete)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;   // ext4, where chattr works
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "locked", false, "2 hours ago");
    writeFile(trash + "/files/locked", "kept");
    plant(trash, "folder with a locked file", true, "2 hours ago");
    writeFile(trash + "/files/folder with a locked file/locked too", "kept");
    plant(trash, "plain", true, "2 hours ago");
    ASSERT_EQ(run("chattr +i " + quote(trash + "/files/locked") + " " +
                  quote(trash + "/files/folder with a locked file/locked too"))
                  .status,
              0);

    Scripts::EmptyQuillon();
    run("chattr -i " + quote(trash + "/files/locked") + " " +
        quote(trash + "/files/folder with a locked file/locked too"));

    EXPECT_EQ(readFile(trash + "/files/locked"), "kept");
    EXPECT_TRUE(exists(trash + "/info/locked.trashinfo"));
    EXPECT_TRUE(exists(trash + "/info/folder with a locked file.trashinfo"));
    EXPECT_FALSE(exists(trash + "/files/plain"));
    EXPECT_FALSE(exists(trash + "/info/plain.trashinfo"));
}

// A files/ folder its user cannot read (the test runs as root, who reads
// everything: the roads run as a real second user). Nothing in it is known
// gone, so every record stays, a record set aside by a killed launch comes
// back, and the folder is noted.
struct UnreadableCase {
    const char* name;
    std::function<void()> road;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableFiles : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFiles, EveryRecordStaysAndTheFolderIsNoted)
{
    TestUser user;
    QUILLON_SKIP_WITHOUT_USER(user);
    TempDir top;
    const std::string data = top / "data";
    const std::string trash = data + "/Trash";
    plant(trash, "folder", true, "2 hours ago");
    plant(trash, "file", false, "2 hours ago");
    writeFile(trash + "/files/file", "kept");
    plant(trash, "set aside", true, "2 hours ago");
    // Set aside by a launch that is no longer running.
    run("mv " + quote(trash + "/info/set aside.trashinfo") + " " + quote(trash + "/info/set aside.q999999999"));
    writeFile(trash + "/directorysizes", "4096 1700000000 folder\n");
    ASSERT_EQ(run("chmod 755 " + quote(top.path()) + " && mkdir " + quote(top / "cache") + " && chown -R " +
                  quote(user.name()) + ": " + quote(data) + " " + quote(top / "cache") + " && chmod 000 " +
                  quote(trash + "/files"))
                  .status,
              0);
    // The record set aside stays, under that name or put back under its own.
    const auto contents = [&trash] {
        std::string listed = run("cd " + quote(trash) + " && ls -AR files; ls -A info").output;
        const std::size_t aside = listed.find("set aside.q999999999");
        return aside == std::string::npos ? listed : listed.replace(aside, 20, "set aside.trashinfo");
    };
    const std::string before = contents();

    const int status = user.runAs([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (top / "cache").c_str(), 1);
        Failures::Clear();
        GetParam().road();
        const std::vector<std::string>& notes = Failures::Notes();
        const bool folderNoted = std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
            return note.rfind(trash + "/files: could not be read (Permission denied)", 0) == 0;
        });
        return folderNoted && Failures::ExitStatus() == 1 ? 0 : 1;
    });
    run("chmod 700 " + quote(trash + "/files"));

    EXPECT_EQ(status, 0) << "the unreadable folder was not noted";
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(readFile(trash + "/files/file"), "kept");
    EXPECT_EQ(readFile(trash + "/directorysizes"), "4096 1700000000 folder\n");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, UnreadableFiles,
    ::testing::Values(UnreadableCase{"Tidying", [] { Scripts::QuillonCleanup(); }},
                      UnreadableCase{"TidyingAtQuit",
                                     [] { Scripts::QuillonCleanupWhereChanged(FileClockNow() + 60'000'000'000); }},
                      UnreadableCase{"Empty", [] { Scripts::EmptyQuillon(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptsTest, AliasPathNamesLinksAmongTheLaunchItems)
{
    TempDir dir;
    writeFile(dir / "plain", "x");
    run("ln -s plain " + quote(dir / "link") + " && mkdir " + quote(dir / "folder"));
    // A name may hold the words themselves; only a link is an alias.
    writeFile(dir / "class alia", "x");
    run("mkdir " + quote(dir / "class alias folder"));

    Scripts::SetLaunchItems({dir / "plain", dir / "folder", dir / "class alia", dir / "class alias folder"});
    EXPECT_EQ(Scripts::Run(173).find("class alia"), std::string::npos);

    Scripts::SetLaunchItems({dir / "plain", dir / "link"});
    const std::string text = Scripts::Run("quillonaliaspath");
    EXPECT_NE(text.find("class alia"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// Opening the Trash, with no application object: GIO's view of every trash
// when gio opens it, else the home trash's folder through xdg-open. Both
// are stand-ins on PATH that note their words (each ended by a NUL); a gio
// that never ends is stopped after its time and does not outlive the call;
// an xdg-open still running then runs the file manager itself and is left
// to run, in a session of its own. When neither opens it, the reason is
// noted and returned.
struct OpenCase {
    const char* name;
    const char* gio;      // the stand-in's body after noting its words; null: no gio at all
    const char* xdgOpen;  // the same for xdg-open
    bool folderAsked;
    bool homeTrashFound;
    const char* why;      // what the reason holds when it was not opened; null: opened
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

// The signals that the SigBlk and SigIgn lines of /proc/PID/status mark,
// by number, but for the two the C library keeps for itself (32 and 33): no
// program may use them, and its posix_spawn leaves them ignored.
std::string ignoredOrBlocked(const std::string& statusLines)
{
    std::string marked;
    std::istringstream lines(statusLines);
    std::string name, mask;
    while (lines >> name >> mask) {
        const unsigned long long bits = std::stoull(mask, nullptr, 16) & ~0x180000000ULL;
        for (int signal = 1; signal <= 64; ++signal) {
            if (bits & (1ULL << (signal - 1)))
                marked += name + std::to_string(signal) + " ";
        }
    }
    return marked;
}

class OpeningTheTrash : public ScriptsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningTheTrash, GioOrElseTheHomeTrashFolderOrTheReason)
{
    const OpenCase& c = GetParam();
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // The home trash under a name a shell would take apart; or under a file,
    // where no trash can be.
    const std::string data = home.path() + (c.homeTrashFound ? "/data $`*\n'\"" : "/a file/data");
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    if (c.homeTrashFound)
        run("mkdir -p " + quote(data + "/Trash/files") + " " + quote(data + "/Trash/info"));
    else
        writeFile(home.path() + "/a file", "");
    const std::string bin = home.path() + "/bin";
    const std::string noted = home.path() + "/noted";
    run("mkdir -p " + quote(bin));
    const std::string note = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >> " + quote(noted) + "\n" +
                             "while read -r line; do case $line in SigBlk*|SigIgn*) echo \"$line\";; esac; "
                             "done < /proc/$$/status > \"$0.signals\"\n";
    if (c.gio)
        writeFile(bin + "/gio", note + "echo $$ > " + quote(home.path() + "/gio.pid") + "\n" + c.gio + "\n");
    const std::string session = home.path() + "/xdg-open.session";
    if (c.xdgOpen)
        writeFile(bin + "/xdg-open", note + "read -r pid name state parent group sid rest < /proc/$$/stat\necho $sid $$ > " +
                                         quote(session) + "\n" + c.xdgOpen + "\n");
    run("chmod +x " + quote(bin) + "/*");
    ScopedEnvironment path("PATH", bin.c_str());
    Failures::Clear();
    // What the program ignores and blocks for itself is not its children's.
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);

    const std::string why = Scripts::OpenQuillon();

    std::string expected;
    if (c.gio)
        expected += bin + "/gio" + '\0' + "open" + '\0' + "trash:///" + '\0';
    if (c.folderAsked && c.xdgOpen) {
        expected += bin + "/xdg-open" + '\0' + data + "/Trash/files" + '\0';
        // In a session of its own: a signal to this one's terminal misses it.
        int sid = 0;
        int xdgOpen = 0;
        std::istringstream(readFile(session)) >> sid >> xdgOpen;
        EXPECT_NE(sid, ::getsid(0));
        if (xdgOpen > 0 && ::kill(xdgOpen, 0) == 0) {
            EXPECT_EQ(c.why, nullptr) << "an xdg-open that failed is still running";
            ::kill(xdgOpen, SIGKILL);
            ::waitpid(xdgOpen, nullptr, 0);
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    if (c.gio) {
        EXPECT_EQ(ignoredOrBlocked(readFile(bin + "/gio.signals")), "") << readFile(bin + "/gio.signals");
    }
    if (c.folderAsked && c.xdgOpen) {
        EXPECT_EQ(ignoredOrBlocked(readFile(bin + "/xdg-open.signals")), "") << readFile(bin + "/xdg-open.signals");
    }
    EXPECT_EQ(readFile(noted), expected);
    if (c.gio) {
        const pid_t gio = std::atoi(readFile(home.path() + "/gio.pid").c_str());
        ASSERT_GT(gio, 0);
        EXPECT_NE(::kill(gio, 0), 0) << "gio outlived the call";
    }
    if (!c.why) {
        EXPECT_EQ(why, "");
        EXPECT_FALSE(Failures::Any());
    } else {
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        ASSERT_EQ(Failures::Notes().size(), 1u);
        EXPECT_EQ(Failures::Notes()[0], "the Trash: " + why);
    }
    Failures::Clear();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningTheTrash,
    ::testing::Values(OpenCase{"GioOpensIt", "exit 0", "exit 0", false, true, nullptr},
                      OpenCase{"GioFails", "exit 1", "exit 0", true, true, nullptr},
                      OpenCase{"NoGio", nullptr, "exit 0", true, true, nullptr},
                      OpenCase{"GioNeverEnds", "exec /bin/sleep 60", "exit 0", true, true, nullptr},
                      OpenCase{"XdgOpenRunsTheFileManagerItself", "exit 4", "exec /bin/sleep 60", true, true, nullptr},
                      OpenCase{"NoProgramForFolders", "exit 2", "exit 3", true, true, "xdg-open"},
                      OpenCase{"NeitherProgram", nullptr, nullptr, true, true, "not found"},
                      OpenCase{"NoHomeTrash", "exit 2", "exit 0", false, false, "Trash could not be found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptRunner, UnknownScriptsAreErrors)
{
    EXPECT_THROW(Scripts::Run("NoSuchScript"), std::invalid_argument);
    EXPECT_THROW(Scripts::Run(172), std::invalid_argument);
}

} // namespace
