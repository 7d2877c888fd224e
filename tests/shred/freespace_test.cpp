// SPDX-License-Identifier: GPL-3.0-or-later
// Wiping the free space of real loop-mounted volumes.
#include "ShredTestSupport.h"

#include "platform/Filler.h"
#include "platform/FolderItem.h"
#include "platform/ReservedPool.h"
#include "platform/Volumes.h"
#include "ui/ImplicitWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <csignal>
#include <QLabel>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace test;

// 1970-01-01 00:00 local time is 2 082 844 800 seconds after 1904-01-01.
const QDateTime fixedNow(QDate(1970, 1, 1), QTime(0, 0));
const char* const fillerName = "QL2082844800";

std::int64_t freeBytes(const std::string& path) { return VolumeFreeSize(FolderItem(path)); }

// Any filler of this program on the volume.
bool anyFiller(const std::string& volume)
{
    return run("ls -A " + quote(volume) + " | grep -q '^QL'").status == 0;
}

TEST(FillerDigits, AreWholeSecondsSince1904LocalTimeRoundedUp)
{
    const struct {
        QDateTime now;
        const char* digits;
    } cases[] = {
        {QDateTime(QDate(1904, 1, 1), QTime(0, 0)), "0"},
        {QDateTime(QDate(1904, 1, 1), QTime(0, 0, 0, 1)), "1"},
        {QDateTime(QDate(1904, 1, 2), QTime(0, 0, 59, 999)), "86460"},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), "2082844800"},
        {QDateTime(QDate(2026, 12, 12), QTime(14, 35, 7)), "3879930907"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShredWindow::FillerDigits(c.now), c.digits) << c.now.toString().toStdString();
}

class FreeSpace : public ShredWindowTest {
protected:
    void SetUp() override
    {
        ShredWindowTest::SetUp();
        if (window)
            window->Clock = [] { return fixedNow; };
    }
};

TEST_F(FreeSpace, FillsTheVolumeThenShredsAndRemovesTheFiller)
{
    Ext4Volume volume(32);
    const std::int64_t before = freeBytes(volume.path());
    ASSERT_GT(before, 16 * 1024 * 1024);

    struct Seen {
        std::int64_t free;
        std::string head;
    };
    EventRecorder<Seen> recorder([&] {
        return Seen{freeBytes(volume.path()), readFile(volume / fillerName).substr(0, 12)};
    });
    window->ShredFreeSpace(FolderItem(volume.path()));

    ASSERT_FALSE(recorder.snapshots.empty());
    // While it is written the filler starts with its own name's digits,
    // then bytes of code 255.
    EXPECT_EQ(recorder.snapshots.front().head, std::string("2082844800\xFF\xFF", 12));
    std::int64_t least = before;
    for (const Seen& seen : recorder.snapshots)
        least = std::min(least, seen.free);
    EXPECT_LE(least, 64 * 4096) << "the filler covered the free space";

    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_NEAR(double(freeBytes(volume.path())), double(before), 64 * 4096.0) << "the space is back";
    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName)) << "the filler was shredded";
    EXPECT_TRUE(window->ShredFolderItem.IsNone());
}

TEST_F(FreeSpace, FullVolumeStillGetsAFillerMadeAndRemoved)
{
    Ext4Volume volume;
    // Filled until not even one more block fits: a block by block top-up
    // after the first fill takes what delayed allocation held back.
    const std::string ballast = quote(volume / "ballast");
    run("dd if=/dev/zero of=" + ballast + " bs=1M status=none; sync; while dd if=/dev/zero of=" + ballast +
        " bs=4096 count=1 oflag=append conv=notrunc,fsync status=none; do :; done");
    ASSERT_EQ(freeBytes(volume.path()), 0);
    {
        OverwriteStream probe;
        ASSERT_TRUE(probe.Create(volume / "probe"));
        ASSERT_EQ(probe.WriteAt(0, std::string(4096, 'x').data(), 4096).error, ENOSPC);
    }
    ::unlink((volume / "probe").c_str());

    window->ShredFreeSpace(FolderItem(volume.path()));

    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName))
        << "the filler was made and handed to the shredder";
    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_TRUE(exists(volume / "ballast"));
}

// Blocks smaller than a memory page: once the volume refuses a write, a
// later one may still be taken (room that delayed allocation held back comes
// free), and a filler written on past the refusal would have a hole that its
// shred, which writes every block of it, could not fill.
TEST_F(FreeSpace, FillerOfASmallBlockVolumeIsShreddedWhole)
{
    Ext4Volume volume(256, 1024);

    window->ShredFreeSpace(FolderItem(volume.path()));

    EXPECT_TRUE(Failures::Notes().empty()) << Failures::Notes().front();
    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName)) << "the filler was shredded";
    EXPECT_FALSE(anyFiller(volume.path()));
}

TEST_F(FreeSpace, ReadOnlyVolumeEndsTheWipeAndSaysSo)
{
    failuresExpected = true;
    LoopVolume volume(16, "ext4", "ro");

    window->ShredFreeSpace(FolderItem(volume.mountPoint()));

    EXPECT_FALSE(anyFiller(volume.mountPoint()));
    EXPECT_TRUE(window->isVisible()) << "the window stays for the caller to close";
    EXPECT_TRUE(window->ShredFolderItem.IsNone());
    ASSERT_EQ(Failures::Notes().size(), 1u);
    EXPECT_EQ(Failures::Notes()[0].rfind(volume.mountPoint() + ": ", 0), 0u) << Failures::Notes()[0];
    ASSERT_EQ(dialogs->seen().size(), 1u);
    EXPECT_NE(dialogs->seen()[0].message.find(volume.mountPoint()), std::string::npos);
}

// Root's writes reach the blocks ext file systems keep for root, and so may
// old data there: a wipe as root covers them too.
TEST_F(FreeSpace, AsRootTheReservedBlocksAreWipedToo)
{
    ASSERT_EQ(::geteuid(), 0u);
    LoopVolume volume(32);
    // ext4 also keeps a few hundred blocks from everyone, root included, as
    // room for its own bookkeeping; without that pool every free block is
    // root's to write, so "all of them" is exact.
    ASSERT_EQ(run("echo 0 > /sys/fs/ext4/$(basename $(findmnt -n -o SOURCE " + quote(volume.mountPoint()) +
                  "))/reserved_clusters")
                  .status,
              0);
    const std::string pattern = "QUILLON-OLD-DATA-0123456789";
    // As root the file takes the reserved blocks as well.
    run("cd " + quote(volume.mountPoint()) + " && yes " + pattern + " | head -c 64M > old; sync; rm old; sync");
    ASSERT_EQ(run("grep -qaF " + pattern + " " + quote(volume.image())).status, 0) << "the old data is on the device";

    window->ShredFreeSpace(FolderItem(volume.mountPoint()));
    run("sync");

    EXPECT_FALSE(anyFiller(volume.mountPoint()));
    EXPECT_EQ(run("grep -caF " + pattern + " " + quote(volume.image())).output, "0\n")
        << "old data left on the device";
}

// ext4 keeps a pool of clusters from every write, root's too (2 % of this
// volume): root's wipe lowers it while the filler is written and puts it
// back before the filler goes, so old data in those clusters is written
// over too.
TEST_F(FreeSpace, AsRootTheFileSystemsOwnPoolIsWipedAndPutBack)
{
    ASSERT_EQ(::geteuid(), 0u);
    Ext4Volume volume(64, 1024);
    const std::string pool = reservedPool(volume.path());
    ASSERT_GT(std::atoi(pool.c_str()), 0) << "this ext4 keeps no pool";
    const std::string pattern = "QUILLON-POOL-DATA-0123456789";
    run("cd " + quote(volume.path()) + " && yes " + pattern + " | head -c 64M > old; sync; rm old; sync");
    ASSERT_EQ(run("grep -qaF " + pattern + " " + quote(volume.image())).status, 0) << "the old data is on the device";

    window->ShredFreeSpace(FolderItem(volume.path()));
    run("sync");

    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_EQ(run("grep -caF " + pattern + " " + quote(volume.image())).output, "0\n")
        << "old data left on the device";
    EXPECT_EQ(reservedPool(volume.path()), pool) << "the pool was not put back";
    EXPECT_EQ(run("ls -A /var/lib/quillon 2>/dev/null").output, "") << "a record of the pool stayed";

}

// A wipe killed while ext4's pool is lowered leaves its record behind; a
// later run as root puts the pool back wherever the file system is mounted
// by then. A file system that no folder leads to (mounted over) keeps its
// record, the log says so, and it is put back once it can be reached again.
// One that was unmounted meanwhile got its pool back from its next mount.
struct WipeRecordCase {
    const char* name;
    const char* change;   // bash; $1 is the volume's folder, $2 a spare folder, $3 its image
    bool backAtOnce;
    const char* undo;
};

void PrintTo(const WipeRecordCase& c, std::ostream* out) { *out << c.name; }

class WipeRecord : public ::testing::TestWithParam<WipeRecordCase> {};

TEST_P(WipeRecord, PutsThePoolBackWhereverTheFileSystemIsOrKeepsTheRecord)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    ASSERT_EQ(::geteuid(), 0u);
    if (const std::string why = SystemLog::skipReason(); !why.empty())
        GTEST_SKIP() << why;
    const WipeRecordCase& c = GetParam();
    Ext4Volume volume(64, 1024);
    TempDir spare;
    const std::string control = reservedPoolFile(volume.path());
    const std::string pool = reservedPool(volume.path());
    ASSERT_NE(pool, "0") << "this ext4 keeps no pool";
    const std::string record = "/var/lib/quillon/reserved-clusters-" +
                               control.substr(std::strlen("/sys/fs/ext4/"), control.rfind('/') - std::strlen("/sys/fs/ext4/"));
    const auto changeBy = [&](const char* script) {
        return run("bash -ec " + quote(script) + " _ " + quote(volume.path()) + " " + quote(spare.path()) + " " +
                   quote(volume.image()))
            .status;
    };

    // Killed with the pool lowered: no destructor puts it back.
    const pid_t wipe = ::fork();
    if (wipe == 0) {
        LoweredReservedPool lowered;
        ::_exit(lowered.Lower(volume.path()).isOk() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(wipe, &status, 0), wipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(reservedPool(volume.path()), "0");
    ASSERT_TRUE(exists(record));
    ASSERT_EQ(changeBy(c.change), 0);

    SystemLog log;
    RestoreLoweredPools();

    std::string logged;
    for (const std::string& line : log.messages())
        logged += line + "\n";
    if (c.backAtOnce) {
        EXPECT_FALSE(exists(record));
        EXPECT_EQ(logged.find("reserved clusters"), std::string::npos) << logged;
    } else {
        EXPECT_EQ(readFile(control), "0\n") << "put back through another file system's folder";
        EXPECT_TRUE(exists(record)) << "the record went while its pool is still lowered";
        EXPECT_NE(logged.find("could not be put back to " + pool), std::string::npos) << logged;
        EXPECT_NE(logged.find(record), std::string::npos) << logged;
    }
    ASSERT_EQ(changeBy(c.undo), 0);
    RestoreLoweredPools();
    EXPECT_EQ(reservedPool(volume.path()), pool);
    EXPECT_FALSE(exists(record));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, WipeRecord,
    ::testing::Values(WipeRecordCase{"WhereItWas", ":", true, ":"},
                      WipeRecordCase{"MountedElsewhere", "mount --bind \"$1\" \"$2\"; umount \"$1\"", true,
                                     "mount --bind \"$2\" \"$1\"; umount \"$2\""},
                      WipeRecordCase{"MountedOver", "mount -t tmpfs tmpfs \"$1\"", false, "umount \"$1\""},
                      WipeRecordCase{"Unmounted", "umount \"$1\"", true, "mount -o loop \"$3\" \"$1\""}),
    [](const auto& info) { return std::string(info.param.name); });

// vfat keeps no extended attributes: the filler goes unmarked, and the wipe
// still removes it.
TEST_F(FreeSpace, VolumeWithoutExtendedAttributesIsWipedAllTheSame)
{
    if (run("grep -qw vfat /proc/filesystems").status != 0)
        GTEST_SKIP() << "this kernel has no vfat";
    LoopVolume volume(16, "vfat");
    const std::int64_t before = freeBytes(volume.mountPoint());

    window->ShredFreeSpace(FolderItem(volume.mountPoint()));

    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName)) << "the filler was shredded";
    EXPECT_FALSE(anyFiller(volume.mountPoint()));
    EXPECT_NEAR(double(freeBytes(volume.mountPoint())), double(before), 64 * 4096.0);
}

// A filler is this program's to remove only when it carries the program's
// mark, belongs to this user, lies at the volume's root under the filler's
// name, and no running wipe holds it.
TEST_F(FreeSpace, WipeFirstRemovesFillersLeftBehindAndNothingElse)
{
    Ext4Volume volume;
    const auto leftBehind = [&](const std::string& name) {
        writeFile(volume / name, "old filler");
        FillerClaim claim;
        ASSERT_TRUE(claim.Claim(volume / name));
    };
    leftBehind("QL100");
    leftBehind("QL101");
    leftBehind("QLnot-digits");
    leftBehind("QL102-other-user");
    run("mv " + quote(volume / "QL102-other-user") + " " + quote(volume / "QL102") + " && chown 65534 " +
        quote(volume / "QL102"));
    writeFile(volume / "QL103", "a file of the user's own");
    run("mkdir " + quote(volume / "folder"));
    leftBehind("folder/QL104");
    writeFile(volume / "QL105", "in use by a running wipe");
    FillerClaim running;
    ASSERT_TRUE(running.Claim(volume / "QL105"));

    window->ShredFreeSpace(FolderItem(volume.path()));

    for (const char* gone : {"QL100", "QL101", fillerName})
        EXPECT_FALSE(exists(volume / gone)) << gone;
    for (const char* kept : {"QLnot-digits", "QL102", "QL103", "folder/QL104", "QL105"})
        EXPECT_TRUE(exists(volume / kept)) << kept;
}

TEST_F(FreeSpace, ClosingTheWindowDuringTheFillRemovesTheFiller)
{
    Ext4Volume volume;
    ShredWindow& shown = ImplicitWindow<ShredWindow>::get();
    shown.Clock = [] { return fixedNow; };
    bool sawFiller = false;
    EventRecorder<int> closer([&] {
        if (ShredWindow* open = ImplicitWindow<ShredWindow>::existing()) {
            sawFiller = exists(volume / fillerName);
            open->close();
        }
        return 0;
    });

    shown.ShredFreeSpace(FolderItem(volume.path()));

    EXPECT_TRUE(sawFiller);
    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_FALSE(application().ShredWindowFlag);
}

// Ctrl+Q quits through the standard quit, which closes every window; the
// shredding window takes its filler with it.
TEST(FreeSpaceQuit, CtrlQDuringTheFillLeavesNoFiller)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedVolume volume("QUILLON_WIPE_QUIT_VOLUME", 32);
    const std::int64_t before = volume.isParent() ? freeBytes(volume.path()) : 0;

    EXPECT_EXIT(
        {
            // No trash is touched on this road (the standard quit runs no
            // clean-up), and the copy ends without tidying up after itself.
            application().ShredPassCount = 1;
            ShredWindow& window = ImplicitWindow<ShredWindow>::get();
            window.Clock = [] { return fixedNow; };
            // Delivered the first time the wipe lets events run.
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier));
            window.ShredFreeSpace(FolderItem(volume.path()));
            std::exit(7);   // not reached: the quit ends the program
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_NEAR(double(freeBytes(volume.path())), double(before), 64 * 4096.0);
}

// A wipe stopped by TERM, INT or HUP removes its filler and ends the program
// with a failure status. The signal comes from another process, once the
// filler is there.
struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class FreeSpaceSignal : public ::testing::TestWithParam<SignalCase> {};

// Sends the signal to this process as soon as the file appears.
void signalWhenThere(const std::string& file, int signal)
{
    QProcess::startDetached(QStringLiteral("/bin/bash"),
                            {QStringLiteral("-c"),
                             QStringLiteral("until [ -e \"$1\" ]; do sleep 0.002; done; kill -s $2 $3"),
                             QStringLiteral("_"), QString::fromStdString(file), QString::number(signal),
                             QString::number(::getpid())});
}

void wipeUntilStopped(const SharedVolume& volume, int signal)
{
    application().ShredPassCount = 3;
    ShredWindow& window = ImplicitWindow<ShredWindow>::get();
    window.Clock = [] { return fixedNow; };
    signalWhenThere(volume / fillerName, signal);
    window.ShredFreeSpace(FolderItem(volume.path()));
    std::exit(7);   // not reached: the signal ends the program first
}

TEST_P(FreeSpaceSignal, RemovesTheFillerAndEndsWithAFailureStatus)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedVolume volume("QUILLON_WIPE_SIGNAL_VOLUME", 128);
    const std::int64_t before = volume.isParent() ? freeBytes(volume.path()) : 0;
    const std::string pool = reservedPool(volume.path());

    EXPECT_EXIT(wipeUntilStopped(volume, GetParam().signal), ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(reservedPool(volume.path()), pool) << "the pool ext4 keeps was not put back";
    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_NEAR(double(freeBytes(volume.path())), double(before), 64 * 4096.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, FreeSpaceSignal,
                         ::testing::Values(SignalCase{"TERM", SIGTERM}, SignalCase{"INT", SIGINT},
                                           SignalCase{"HUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// KILL cannot be caught: the filler stays, and the program's next quit
// removes it.
TEST(FreeSpaceLeftover, KilledWipeLeavesAFillerTheNextRunRemovesAtQuit)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedVolume volume("QUILLON_WIPE_KILL_VOLUME", 128);

    // The copy of the test that a death test runs sees the pool as the
    // killed wipe left it; only the parent knows what it was.
    const std::string pool = volume.isParent() ? reservedPool(volume.path()) : "";
    if (volume.isParent()) {
        ASSERT_NE(pool, "0");
    }

    EXPECT_EXIT(wipeUntilStopped(volume, SIGKILL), ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(exists(volume / fillerName)) << "KILL leaves the filler";
    EXPECT_EQ(reservedPool(volume.path()), "0") << "the wipe lowers the pool ext4 keeps";
    writeFile(volume / "QL1", "not a filler of this program");

    EXPECT_EXIT(
        {
            TempHome home;
            application().bye();
            std::exit(7);   // not reached: bye quits
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_FALSE(exists(volume / fillerName));
    EXPECT_TRUE(exists(volume / "QL1"));
    EXPECT_EQ(reservedPool(volume.path()), pool) << "the next quit puts the pool back";
}

} // namespace
} // namespace quillon
