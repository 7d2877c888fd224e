// SPDX-License-Identifier: GPL-3.0-or-later
// Shredding real files, links and folders on real ext4 volumes.
#include "ShredTestSupport.h"

#include "platform/FolderItem.h"
#include "ui/ImplicitWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <unistd.h>

namespace quillon {
namespace {

using namespace test;

using Shred = ShredWindowTest;

// Tests run ShredWindow's shredding against real ext4 volumes made per test, then check what
// happened on disk. A DataWitness opened before the shred reads the bytes the shred left behind
// after the name has gone. From those bytes the tests check the pass patterns, the rounding to
// whole blocks, depth-first order in folders, links and fifos being unlinked without their targets
// being touched, and trash emptying with its records. EventRecorder snapshots state each time
// events run during a shred, which exposes the order of passes and deletions. Items that cannot be
// shredded are expected to stay, with one alert dialog, one note each in Failures and exit status
// 1.
struct PatternCase {
    const char* name;
    // Block size the volume is made with; the shredded file's data is checked in whole blocks of
    // this size.
    int blockSize;
    // Stored in ShredPassCount before the shred; the zero case expects exactly one pass all the
    // same.
    int passes;
    std::size_t initialSize;
    // initialSize rounded up to a multiple of blockSize, and an empty file still counts as one
    // block: 4097 bytes with 4096-byte blocks gives 8192, and 0 bytes gives 4096.
    std::size_t finalSize;
    // Byte written by the final pass; the cases imply pass n writes 0xFF minus (n - 1), so two
    // passes end on 0xFE and three on 0xFD.
    unsigned char lastPattern;
};

// Gives gtest the case name to print, so a failing case is shown by name and not as a byte dump.
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }

class ShredPattern : public Shred, public ::testing::WithParamInterface<PatternCase> {};

// The shredded file is watched through a descriptor held open: it keeps the
// data blocks that were overwritten.
TEST_P(ShredPattern, OverwritesWholeBlocksThenDeletes)
{
    const PatternCase& c = GetParam();
    // The case's block size is passed to the volume, so the rounding checked later follows that
    // size and not a default.
    Ext4Volume volume(16, c.blockSize);
    // The parent folder lets the test confirm that only the named item is removed and its folder
    // is left.
    run("mkdir " + quote(volume / "tree"));
    writeFile(volume / "tree/file", std::string(c.initialSize, 'a'));
    // Opened before the shred, so the witness can still read the file's blocks after the name is
    // unlinked.
    const DataWitness watch(volume / "tree/file");
    // Must be set before ShredAnyFolderItem, since the shred takes its pass count from the
    // application.
    application().ShredPassCount = c.passes;

    window->ShredAnyFolderItem(FolderItem(volume / "tree/file"));

    EXPECT_FALSE(exists(volume / "tree/file"));
    EXPECT_TRUE(exists(volume / "tree")) << "only the item is deleted";
    // After the shred, reading through the witness gives the final on-disk contents: the
    // rounded-up size filled with the last pass's byte.
    const std::string data = readFile(watch);
    EXPECT_EQ(data.size(), c.finalSize);
    EXPECT_TRUE(allBytesAre(data, c.lastPattern));
    // The window keeps the name and status it showed during the shred, and its progress bar ends
    // with maximum 0.
    EXPECT_EQ(window->Filenametext->text(), QStringLiteral("file"));
    EXPECT_TRUE(window->Filenametext->isVisibleTo(window.get()));
    EXPECT_EQ(window->statustext->text(), QStringLiteral("Shredding Data..."));
    EXPECT_EQ(window->ProgressBar1->maximum(), 0) << "the bar ends as the busy indicator";
}

// The name lambda turns each case's name into its test name, such as
// Cases/ShredPattern.OverwritesWholeBlocksThenDeletes/SmallBlocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShredPattern,
    ::testing::Values(PatternCase{"TenBytesOnePass", 4096, 1, 10, 4096, 0xFF},
                      PatternCase{"TenBytesThreePasses", 4096, 3, 10, 4096, 0xFD},
                      PatternCase{"EmptyFileGetsOneBlock", 4096, 1, 0, 4096, 0xFF},
                      PatternCase{"OneBytePastABlockTwoPasses", 4096, 2, 4097, 8192, 0xFE},
                      PatternCase{"WholeBlocksStayTheSize", 4096, 1, 3 * 4096, 3 * 4096, 0xFF},
                      PatternCase{"SmallBlocks", 1024, 1, 10, 1024, 0xFF},
                      PatternCase{"NoPassesSetStillOverwritesOnce", 4096, 0, 10, 4096, 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shred, PassesRunInOrderEachReachingTheWholeFile)
{
    // 101 blocks: events run right after the last write of each pass.
    Ext4Volume volume;
    // 101 blocks of 4096 bytes is 413696 bytes, so each pass does enough writing that events run
    // before it ends.
    writeFile(volume / "file", std::string(101 * 4096, 'a'));
    const DataWitness watch(volume / "file");
    application().ShredPassCount = 3;

    // Each time events run, the recorder calls the lambda and stores what the witness reads at
    // that moment as a snapshot.
    EventRecorder<std::string> recorder([&] { return readFile(watch); });
    window->ShredAnyFolderItem(FolderItem(volume / "file"));

    std::vector<int> patterns;
    // Every snapshot must be full size and a single byte throughout; a mix of bytes would mean
    // events ran in the middle of a pass.
    for (const std::string& seen : recorder.snapshots) {
        ASSERT_EQ(seen.size(), 101u * 4096);
        const auto first = static_cast<unsigned char>(seen.front());
        EXPECT_TRUE(allBytesAre(seen, first)) << "a pass ended half written";
        // Consecutive snapshots of the same pass are folded into one entry, so the list holds each
        // pattern once, in the order it was written.
        if (patterns.empty() || patterns.back() != first)
            patterns.push_back(first);
    }
    EXPECT_EQ(patterns, (std::vector<int>{0xFF, 0xFE, 0xFD}));
}

TEST_F(Shred, OddNamesAreShreddedAsTheseVeryPaths)
{
    Ext4Volume volume;
    // Names with spaces, quotes, shell syntax, a glob, a newline, bytes that are not valid UTF-8,
    // and a leading dash. Handled through a shell or an option parser, they would reach a
    // different path or fail.
    const std::vector<std::string> names = {"with space", "it's \"quoted\"", "$HOME `id`", "star*?",
                                            "new\nline", std::string("bad\xff\xfe"), "-n"};
    // One witness per name, kept in the same order as names, so watches[i] belongs to names[i].
    std::vector<std::unique_ptr<DataWitness>> watches;
    for (const std::string& name : names) {
        writeFile(volume / name, "secret");
        watches.push_back(std::make_unique<DataWitness>(volume / name));
    }
    // Shares the content of the odd files; if any odd name reached the wrong path, this file would
    // change.
    writeFile(volume / "bystander", "secret");

    for (const std::string& name : names)
        window->ShredAnyFolderItem(FolderItem(volume / name));

    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_FALSE(exists(volume / names[i])) << names[i];
        const std::string data = readFile(*watches[i]);
        // "secret" is 6 bytes, which is rounded up to one 4096-byte block.
        EXPECT_EQ(data.size(), 4096u) << names[i];
        EXPECT_TRUE(allBytesAre(data, 0xFF)) << names[i];
    }
    EXPECT_EQ(readFile(volume / "bystander"), "secret");
}

struct NoDataCase {
    const char* name;
    const char* setUp;   // bash in the volume: makes "item"; "target" and "folder/inner" exist
};

void PrintTo(const NoDataCase& c, std::ostream* out) { *out << c.name; }

class ShredNoData : public Shred, public ::testing::WithParamInterface<NoDataCase> {};

// A link has no content of its own: it is unlinked, and what it points to
// is never opened.
TEST_P(ShredNoData, IsUnlinkedAndWhatItLeadsToStays)
{
    // target and folder/inner exist before setUp runs, so each link has something to lead to and
    // the test can see that it was left as it was.
    Ext4Volume volume;
    writeFile(volume / "target", "keep me");
    run("mkdir " + quote(volume / "folder"));
    writeFile(volume / "folder/inner", "keep me too");
    // setUp runs inside the volume so its relative names resolve there; a nonzero status stops the
    // test before it can pass on a missing item.
    ASSERT_EQ(run("cd " + quote(volume.path()) + " && " + GetParam().setUp).status, 0);

    window->ShredAnyFolderItem(FolderItem(volume / "item"));

    EXPECT_FALSE(exists(volume / "item"));
    // Unchanged text in both targets shows nothing was written through the link.
    EXPECT_EQ(readFile(volume / "target"), "keep me");
    EXPECT_EQ(readFile(volume / "folder/inner"), "keep me too");
}

// Covers relative, absolute, folder and dangling symlinks, plus a fifo. Opening a fifo for writing
// waits until a reader appears, so it has to be unlinked without being opened.
INSTANTIATE_TEST_SUITE_P(Items, ShredNoData,
                         ::testing::Values(NoDataCase{"LinkToFile", "ln -s target item"},
                                           NoDataCase{"AbsoluteLinkToFile", "ln -s \"$PWD/target\" item"},
                                           NoDataCase{"LinkToFolder", "ln -s folder item"},
                                           NoDataCase{"DanglingLink", "ln -s nowhere item"},
                                           NoDataCase{"Fifo", "mkfifo item"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shred, FolderIsShreddedDepthFirstAndDeletedLast)
{
    Ext4Volume volume;
    // Big enough (101 blocks) that events run while each file is overwritten.
    const std::string big(101 * 4096, 'a');
    // mkdir -p makes top and its subfolder together; the a-, b-, c- prefixes fix the order of the
    // names in the folder.
    run("mkdir -p " + quote(volume / "top/c-sub"));
    writeFile(volume / "top/a-file", big);
    writeFile(volume / "top/c-sub/d-file", big);
    writeFile(volume / "outside", "keep me");
    // b-link leads out of top to outside, whose content has to survive the folder's shred.
    ASSERT_EQ(::symlink((volume / "outside").c_str(), (volume / "top/b-link").c_str()), 0);
    const DataWitness watchA(volume / "top/a-file");
    const DataWitness watchD(volume / "top/c-sub/d-file");

    // Records which file the window names at an event, and which of the four paths still exist at
    // that moment.
    struct Seen {
        std::string shredding;
        std::set<std::string> present;
    };
    EventRecorder<Seen> recorder([&] {
        // Filenametext shows the file currently being overwritten, so it identifies which file a
        // snapshot belongs to.
        Seen seen{window->Filenametext->text().toStdString(), {}};
        for (const char* name : {"top/a-file", "top/b-link", "top/c-sub", "top/c-sub/d-file"}) {
            if (exists(volume / name))
                seen.present.insert(name);
        }
        return seen;
    });
    window->ShredAnyFolderItem(FolderItem(volume / "top"));

    EXPECT_FALSE(exists(volume / "top"));
    EXPECT_EQ(readFile(volume / "outside"), "keep me");
    EXPECT_TRUE(allBytesAre(readFile(watchA), 0xFF));
    EXPECT_TRUE(allBytesAre(readFile(watchD), 0xFF));

    std::vector<std::string> order;
    for (const Seen& seen : recorder.snapshots) {
        // Collapses runs of snapshots taken during the same file, so order lists each overwritten
        // file once.
        if (order.empty() || order.back() != seen.shredding)
            order.push_back(seen.shredding);
        // While the deepest file is being overwritten, nothing has been removed yet.
        if (seen.shredding == "d-file") {
            EXPECT_EQ(seen.present, (std::set<std::string>{"top/a-file", "top/b-link", "top/c-sub",
                                                            "top/c-sub/d-file"}));
        }
        // When a-file is overwritten, c-sub and b-link are already gone, so removal goes subfolder
        // first, then the link, then the top-level file.
        if (seen.shredding == "a-file") {
            EXPECT_EQ(seen.present, (std::set<std::string>{"top/a-file"}))
                << "the subfolder and the link go before the first file";
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"d-file", "a-file"}));
}

TEST_F(Shred, TrashOfEveryVolumeIsShreddedAndTheWindowHidden)
{
    Ext4Volume volume;
    // Home trash from the fixture; its files folder holds a loose file and a folder with a file
    // inside.
    const std::string homeFiles = home.homeTrash() + "/files";
    // Makes the home trash and a .Trash-0 trash on the volume, each with files and info folders as
    // the freedesktop trash layout uses.
    run("mkdir -p " + quote(homeFiles + "/folder") + " " + quote(home.homeTrash() + "/info") + " " +
        quote(volume / ".Trash-0/files") + " " + quote(volume / ".Trash-0/info"));
    writeFile(homeFiles + "/one", "secret");
    writeFile(homeFiles + "/folder/two", "secret");
    writeFile(volume / ".Trash-0/files/three", "secret");
    const DataWitness watch(volume / ".Trash-0/files/three");
    // One record for each trashed item; each must be removed along with its item.
    for (const std::string& info : {home.homeTrash() + "/info/one.trashinfo",
                                    home.homeTrash() + "/info/folder.trashinfo",
                                    volume / ".Trash-0/info/three.trashinfo"})
        writeFile(info, "[Trash Info]\nPath=x\nDeletionDate=2026-01-01T00:00:00\n");
    // A record with no item, written just now; the test expects it to be left in place.
    writeFile(home.homeTrash() + "/info/other.trashinfo", "[Trash Info]\nPath=y\n");

    // A volume with both a shared and a private trash: both are shredded.
    const std::string shared = volume / (".Trash/" + std::to_string(::getuid()));
    // A shared .Trash with mode 1777 (world-writable and sticky) and a per-user folder named by
    // getuid inside it, as the trash layout uses for a shared trash.
    run("mkdir -p " + quote(volume / ".Trash") + " && chmod 1777 " + quote(volume / ".Trash") +
        " && mkdir -p " + quote(shared + "/files") + " " + quote(shared + "/info"));
    writeFile(shared + "/files/four", "secret");

    // ShredQuillon empties every trash found, the home trash and both trashes on the volume, and
    // then hides the window.
    window->ShredQuillon();

    EXPECT_EQ(FolderItem(shared + "/files").Count(), 0);
    EXPECT_EQ(FolderItem(homeFiles).Count(), 0);
    EXPECT_EQ(FolderItem(volume / ".Trash-0/files").Count(), 0);
    // The records of shredded items go with them; other records stay.
    EXPECT_EQ(run("ls -A " + quote(home.homeTrash() + "/info")).output, "other.trashinfo\n");
    EXPECT_EQ(FolderItem(volume / ".Trash-0/info").Count(), 0);
    EXPECT_TRUE(allBytesAre(readFile(watch), 0xFF));
    // The 6-byte file reads back as one full 4096-byte block of 0xFF.
    EXPECT_EQ(readFile(watch).size(), 4096u);
    EXPECT_FALSE(window->isVisible());
}

// A trashed folder shredded on its own leaves a record naming nothing; the
// trashes are tidied when the shred ends, and only what names nothing goes.
TEST_F(Shred, ShreddingAFolderInTheTrashTidiesItsRecordAway)
{
    const std::string trash = home.homeTrash();
    run("mkdir -p " + quote(trash + "/files/gone/inner") + " " + quote(trash + "/files/stays") + " " +
        quote(trash + "/info"));
    writeFile(trash + "/files/gone/inner/data", "secret");
    for (const char* name : {"gone", "stays"}) {
        const std::string info = trash + "/info/" + name + ".trashinfo";
        writeFile(info, "[Trash Info]\nPath=/x\nDeletionDate=2026-01-01T00:00:00\n");
        // Ages both records by two hours; afterwards only the record whose item is gone should be
        // removed.
        run("touch -d '2 hours ago' " + quote(info));
    }

    // True means the folder was shredded fully; the record of gone is removed afterwards, by the
    // tidying when the shred ends.
    EXPECT_TRUE(window->ShredAnyFolderItem(FolderItem(trash + "/files/gone")));

    EXPECT_FALSE(FolderItem(trash + "/files/gone").Exists());
    EXPECT_EQ(run("ls -A " + quote(trash + "/info")).output, "stays.trashinfo\n");
}

TEST_F(Shred, StorageIsKnownBeforeOverwriting)
{
    Ext4Volume volume;
    writeFile(volume / "file", "secret");
    // Storage is reported by a static call before any write, with the file system name and whether
    // it is copy-on-write.
    const StorageInfo before = ShredWindow::OverwriteStorageOf(FolderItem(volume / "file"));
    EXPECT_EQ(before.fileSystem, "ext4");
    EXPECT_FALSE(before.copyOnWrite);

    // Shredfunction stores what it found in LastStorage; it overwrites only and leaves the
    // deleting to its callers.
    window->Shredfunction(FolderItem(volume / "file"));
    EXPECT_EQ(window->LastStorage.fileSystem, "ext4");
    EXPECT_TRUE(exists(volume / "file")) << "Shredfunction overwrites, it does not delete";
}

// --- The window ---------------------------------------------------------------

TEST(ShredWindowLife, OpensFlaggedAndClosingRemovesAFillerLeftBehind)
{
    TempDir dir;
    // Creates the application before any window is made.
    application();
    // The first get() makes and shows the window and sets ShredWindowFlag.
    ShredWindow& window = ImplicitWindow<ShredWindow>::get();
    // A QPointer becomes null when its object is destroyed, so alive shows whether the window
    // still exists.
    QPointer<ShredWindow> alive(&window);
    EXPECT_TRUE(application().ShredWindowFlag);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillon"));
    EXPECT_EQ(window.size(), QSize(350, 129));
    // No close button, so the user cannot close the window during a shred.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.statustext->text(), QStringLiteral("Shredding Files.  Please Wait..."));
    EXPECT_FALSE(window.Filenametext->isVisibleTo(&window));
    EXPECT_EQ(window.ProgressBar1->maximum(), 0);

    // Sets up a filler file with bout open on it and ShredFolderItem pointing to it; closing the
    // window must delete it.
    writeFile(dir / "QL1", "filler");
    window.ShredFolderItem = FolderItem(dir / "QL1");
    ASSERT_TRUE(window.bout.Open(dir / "QL1"));
    window.close();

    EXPECT_FALSE(exists(dir / "QL1"));
    EXPECT_FALSE(application().ShredWindowFlag);
    // Runs the deferred deletions queued by close, so the destruction can be checked right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "closing destroys the window";
    // After the old window is gone, get() makes a fresh window and sets the flag again; it is
    // closed so no window outlives the test.
    EXPECT_NE(&ImplicitWindow<ShredWindow>::get(), nullptr);
    EXPECT_TRUE(application().ShredWindowFlag) << "the next use makes a new one";
    ImplicitWindow<ShredWindow>::get().close();
}

struct ProgressCase {
    double done;
    double total;
    int shown;
};

TEST(ShredWindowLife, ProgressIsShownInThousandths)
{
    application();
    ShredWindow window;
    window.ProgressBar1->setRange(0, 1000);
    // shown is done/total times 1000, rounded to nearest: 1/2000 gives 0.5 and then 1;
    // 10481664/10485760 gives about 999.6 and then 1000; 4095/4096000 gives about 0.9998 and then
    // 1; 0.4/1000 gives 0.4 and then 0.
    const ProgressCase cases[] = {
        {0, 4096, 0},                 {2048, 4096, 500},     {1, 2000, 1},  // a half rounds up
        {10481664, 10485760, 1000},   {4095, 4096 * 1000, 1}, {0.4, 1000, 0},
    };
    for (const ProgressCase& c : cases) {
        // Set to -1 before each call so the value checked comes only from that case's call.
        window.LastProgress = -1;
        window.UpdateProgressBar(c.done, c.total);
        EXPECT_EQ(window.LastProgress, c.shown) << c.done << "/" << c.total;
        EXPECT_EQ(window.ProgressBar1->value(), c.shown) << c.done << "/" << c.total;
    }
    window.close();
}

// --- Items that cannot be shredded stay, and the shred goes on -------------------

// The one message at the end names what stayed; the log and the exit status have it too.
void expectToldOnce(const DialogAnswerer& dialogs, const std::vector<std::string>& stayed)
{
    ASSERT_EQ(dialogs.seen().size(), 1u);
    const SeenDialog& told = dialogs.seen()[0];
    EXPECT_EQ(told.title, "Quillon Alert");
    EXPECT_EQ(told.icon, "caution");
    EXPECT_EQ(told.buttons, "D:OK");
    for (const std::string& path : stayed)
        EXPECT_NE(told.message.find(path), std::string::npos) << told.message;
    // One note per path that stayed; rfind(prefix, 0) == 0 is a starts-with check on "path: ".
    ASSERT_EQ(Failures::Notes().size(), stayed.size());
    for (const std::string& path : stayed) {
        EXPECT_TRUE(std::any_of(Failures::Notes().begin(), Failures::Notes().end(),
                                [&](const std::string& note) { return note.rfind(path + ": ", 0) == 0; }))
            << path;
    }
    // Any item that stayed makes the exit status 1.
    EXPECT_EQ(Failures::ExitStatus(), 1);
}

struct FailureCase {
    const char* name;
    const char* setUp;   // bash in the volume
    const char* item;
    // The path that has to remain; with a link in the way, it is the real file the link leads to.
    const char* stays;   // the item that could not be shredded
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ShredFailure : public Shred, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ShredFailure, LeavesTheItemAndGoesOnWithTheRest)
{
    // Marks this test as one that records failures and shows the alert.
    failuresExpected = true;
    Ext4Volume volume;
    run("mkdir " + quote(volume / "folder"));
    // Files on both sides of the locked one in name order, so the test can check that the shred
    // goes on after the failure.
    writeFile(volume / "folder/a-first", "first");
    writeFile(volume / "folder/b-locked", "locked");
    writeFile(volume / "folder/c-last", "last");
    const DataWitness watch(volume / "folder/a-first");
    ASSERT_EQ(run("cd " + quote(volume.path()) + " && " + GetParam().setUp).status, 0);

    // Returns false because one item stayed, even though every other item was shredded.
    EXPECT_FALSE(window->ShredAnyFolderItem(FolderItem(volume / GetParam().item)));
    // Clears the immutable flag so the item can be read and later removed.
    run("chattr -i " + quote(volume / GetParam().stays));

    EXPECT_EQ(readFile(volume / GetParam().stays), "locked");
    EXPECT_FALSE(exists(volume / "folder/a-first")) << "the items after the failure are shredded too";
    EXPECT_FALSE(exists(volume / "folder/c-last"));
    EXPECT_TRUE(allBytesAre(readFile(watch), 0xFF));
    // The folder cannot be removed while it still holds the item that stayed.
    EXPECT_TRUE(exists(volume / "folder")) << "the folder keeps what stayed";
    expectToldOnce(*dialogs, {volume / GetParam().stays});
}

// In the second case, folder/b-locked is a symlink to a locked file in sub; the link goes, and the
// real file is the one that stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShredFailure,
    ::testing::Values(FailureCase{"LockedFile", "chattr +i folder/b-locked", "folder", "folder/b-locked"},
                      FailureCase{"LockedFileInASubfolder",
                                  "mkdir folder/sub && mv folder/b-locked folder/sub/ && chattr +i folder/sub/b-locked "
                                  "&& ln -s sub/b-locked folder/b-locked",
                                  "folder", "folder/sub/b-locked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shred, MissingItemIsToldAndNothingElseIsTouched)
{
    failuresExpected = true;
    Ext4Volume volume;
    writeFile(volume / "bystander", "keep me");

    // A path that does not exist counts as an item that stayed: false is returned and it is
    // reported like the other failures.
    EXPECT_FALSE(window->ShredAnyFolderItem(FolderItem(volume / "missing")));

    EXPECT_EQ(readFile(volume / "bystander"), "keep me");
    expectToldOnce(*dialogs, {volume / "missing"});
}

// A locked item, one removed by another program in the middle of the shred,
// and a folder holding a locked file all stay with their records; every
// other item of the trash is shredded, and the user is told once.
TEST_F(Shred, TrashShredGoesOnPastItemsItCannotHandle)
{
    failuresExpected = true;
    Ext4Volume volume;
    const std::string trash = volume / ".Trash-0";
    // 413696 bytes, so events run while it is overwritten.
    const std::string big(101 * 4096, 'a');   // events run while it is overwritten
    run("mkdir -p " + quote(trash + "/files/d-folder") + " " + quote(trash + "/info"));
    writeFile(trash + "/files/a-first", "secret");
    writeFile(trash + "/files/b-locked", "locked");
    writeFile(trash + "/files/c-removed", "secret");
    writeFile(trash + "/files/d-folder/big", big);
    writeFile(trash + "/files/d-folder/locked", "locked");
    writeFile(trash + "/files/e-last", big);
    // Every trashed item has a record; those of items that stay must remain.
    for (const char* name : {"a-first", "b-locked", "c-removed", "d-folder", "e-last"})
        writeFile(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\nDeletionDate=2026-01-01T00:00:00\n");
    std::vector<std::unique_ptr<DataWitness>> watches;
    for (const char* name : {"a-first", "d-folder/big", "e-last"})
        watches.push_back(std::make_unique<DataWitness>(trash + "/files/" + name));
    // The immutable flag stops both files from being changed or removed, and so keeps d-folder
    // from being removed too.
    ASSERT_EQ(run("chattr +i " + quote(trash + "/files/b-locked") + " " + quote(trash + "/files/d-folder/locked")).status, 0);

    // Another program removes c-removed while e-last is being overwritten.
    EventRecorder<int> other([&] { return ::unlink((trash + "/files/c-removed").c_str()); });
    window->ShredQuillon();
    // Clears the flags so later reads and removal of the volume are not blocked.
    run("chattr -i " + quote(trash + "/files/b-locked") + " " + quote(trash + "/files/d-folder/locked"));

    for (const char* gone : {"files/a-first", "files/e-last", "files/d-folder/big", "info/a-first.trashinfo",
                             "info/e-last.trashinfo"})
        EXPECT_FALSE(exists(trash + "/" + gone)) << gone;
    for (const auto& watch : watches)
        EXPECT_TRUE(allBytesAre(readFile(*watch), 0xFF)) << watch->path();
    EXPECT_EQ(readFile(trash + "/files/b-locked"), "locked");
    EXPECT_EQ(readFile(trash + "/files/d-folder/locked"), "locked");
    for (const char* kept : {"b-locked", "c-removed", "d-folder"})
        EXPECT_TRUE(exists(trash + "/info/" + kept + ".trashinfo")) << kept << " keeps its record";
    EXPECT_FALSE(window->isVisible());
    // All three items that stayed appear in the single message and in the notes, including the one
    // that vanished during the shred.
    expectToldOnce(*dialogs, {trash + "/files/b-locked", trash + "/files/c-removed", trash + "/files/d-folder/locked"});
}

// Data that a name outside the shred still reaches is not overwritten: the
// shredded name goes, the data stays for the other name, and the user is
// told. Names that are all inside the shred are overwritten.
struct SharedDataCase {
    const char* name;
    const char* setUp;   // bash in the volume: "folder/file" holds "secret"
    const char* item;    // what is shredded
    // True when every hard link to the data lies inside the shredded item, so the data is
    // overwritten.
    bool overwritten;
};

void PrintTo(const SharedDataCase& c, std::ostream* out) { *out << c.name; }

class ShredSharedData : public Shred, public ::testing::WithParamInterface<SharedDataCase> {};

TEST_P(ShredSharedData, OverwritesOnlyWhatNoNameOutsideReaches)
{
    const SharedDataCase& c = GetParam();
    // Failures are recorded only when data is left for a name outside the shred.
    failuresExpected = !c.overwritten;
    Ext4Volume volume;
    // echo writes "secret\n", which is the text checked when the data is kept.
    run("mkdir -p " + quote(volume / "folder/sub") + " && echo secret > " + quote(volume / "folder/file"));
    ASSERT_EQ(run("cd " + quote(volume.path()) + " && " + c.setUp).status, 0);
    const DataWitness data(volume / "folder/file");

    // Even when the data is kept, the call reports success: the shredded name is removed.
    EXPECT_TRUE(window->ShredAnyFolderItem(FolderItem(volume / c.item)));

    EXPECT_FALSE(exists(volume / c.item));
    if (c.overwritten) {
        EXPECT_TRUE(allBytesAre(readFile(data), 0xFF));
        return;
    }
    // The data is untouched through both the witness and the outside name.
    EXPECT_EQ(readFile(data), "secret\n");
    EXPECT_EQ(readFile(volume / "outside"), "secret\n");
    ASSERT_EQ(dialogs->seen().size(), 1u);
    EXPECT_NE(dialogs->seen()[0].message.find("was not overwritten"), std::string::npos) << dialogs->seen()[0].message;
    EXPECT_NE(dialogs->seen()[0].message.find(volume / "folder/file"), std::string::npos);
    ASSERT_EQ(Failures::Notes().size(), 1u);
    // The note starts with the path followed by "data not overwritten", and no other note is
    // recorded.
    EXPECT_EQ(Failures::Notes()[0].rfind(volume / "folder/file" + ": data not overwritten", 0), 0u)
        << Failures::Notes()[0];
    EXPECT_EQ(Failures::ExitStatus(), 1);
}

// The hard link outside keeps the data whether the file or its folder is shredded. With every link
// inside folder, including one in a subfolder, the data is overwritten.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShredSharedData,
    ::testing::Values(SharedDataCase{"LinkOutsideTheFile", "ln folder/file outside", "folder/file", false},
                      SharedDataCase{"LinkOutsideTheFolder", "ln folder/file outside", "folder", false},
                      SharedDataCase{"BothLinksInTheFolder", "ln folder/file folder/sub/second", "folder", true},
                      SharedDataCase{"ThreeLinksAllInTheFolder", "ln folder/file folder/a && ln folder/file folder/sub/b",
                                     "folder", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The Trash's shred: a trashed link of a live file leaves the live file's
// data alone (its trashed name and record go); two links both in the
// trash are overwritten.
TEST_F(Shred, TrashShredLeavesDataThatALiveFileStillReaches)
{
    failuresExpected = true;
    Ext4Volume volume;
    const std::string trash = volume / ".Trash-0";
    run("mkdir -p " + quote(trash + "/files") + " " + quote(trash + "/info"));
    writeFile(volume / "live", "live data");
    // A hard link that puts the live file's data under a trash name.
    ASSERT_EQ(::link((volume / "live").c_str(), (trash + "/files/linked").c_str()), 0);
    writeFile(trash + "/files/pair-a", "pair data");
    // Two names for the same data, both inside the trash, so the data can be overwritten.
    ASSERT_EQ(::link((trash + "/files/pair-a").c_str(), (trash + "/files/pair-b").c_str()), 0);
    for (const char* name : {"linked", "pair-a", "pair-b"})
        writeFile(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\nDeletionDate=2026-01-01T00:00:00\n");
    // Watches the shared data of the pair; it must read back all 0xFF.
    const DataWitness pair(trash + "/files/pair-a");

    window->ShredQuillon();

    EXPECT_EQ(readFile(volume / "live"), "live data");
    EXPECT_TRUE(allBytesAre(readFile(pair), 0xFF));
    // linked's trash name and record are removed as well, even though its data stays for live.
    EXPECT_EQ(FolderItem(trash + "/files").Count(), 0);
    // All three records are gone, including linked's, whose data was not overwritten.
    EXPECT_EQ(FolderItem(trash + "/info").Count(), 0);
    ASSERT_EQ(dialogs->seen().size(), 1u);
    EXPECT_NE(dialogs->seen()[0].message.find("was not overwritten"), std::string::npos);
    EXPECT_NE(dialogs->seen()[0].message.find(trash + "/files/linked"), std::string::npos);
    ASSERT_EQ(Failures::Notes().size(), 1u);
    // Exactly one note, and it is about the trash name whose data was kept.
    EXPECT_EQ(Failures::Notes()[0].rfind(trash + "/files/linked: data not overwritten", 0), 0u);
}

// A pass that never reached the disk leaves the item, as any write error does.
TEST_F(Shred, FlushThatFailsLeavesTheItem)
{
    failuresExpected = true;
    FailingWritebackVolume volume;
    // A 64-block file on a volume set up so the data of a pass fails to reach the disk.
    volume.allocate("file", 64 * 4096);
    volume.fillBacking();

    // The failed flush counts like any write error: false is returned, the file remains, and it is
    // reported once.
    EXPECT_FALSE(window->ShredAnyFolderItem(FolderItem(volume / "file")));

    EXPECT_TRUE(exists(volume / "file"));
    expectToldOnce(*dialogs, {volume / "file"});
}

} // namespace
} // namespace quillon
