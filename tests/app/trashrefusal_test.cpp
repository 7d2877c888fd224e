// SPDX-License-Identifier: GPL-3.0-or-later
// A trash directory whose files or info folder is a link (or a file) is no
// trash: every road that lists, empties, shreds, tidies, dates or counts
// trashes leaves it and what the link names untouched. And a volume holding
// both a shared and a private trash of this user is counted whole.
#include "DialogAnswerer.h"
#include "TestSupport.h"
#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "maintenance/AutoDeletion.h"
#include "maintenance/TrashStatistics.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// The real user id as decimal text, used in the trash names .Trash-$uid and .Trash/$uid.
std::string uid() { return std::to_string(::getuid()); }

// A code path that reaches trashes. take gets the console and the volume's top folder; roads that
// act on every trash ignore the volume.
struct Road {
    const char* label;
    std::function<void(Console&, const FolderItem& volume)> take;
};

// Each road is crossed with each Case. The argument 0 given to the AutoDeletion passes is used as
// it stands.
const Road kRoads[] = {
    {"EmptyEveryTrash", [](Console&, const FolderItem&) { Scripts::EmptyQuillon(); }},
    {"ShredEveryTrash", [](Console&, const FolderItem&) { ImplicitWindow<ShredWindow>::get().ShredQuillon(); }},
    {"EmptyTheDisksTrash", [](Console& console, const FolderItem& volume) { console.DeleteDiskTrash(volume); }},
    {"ShredTheDisksTrash", [](Console& console, const FolderItem& volume) { console.ShredDiskTrash(volume); }},
    {"AutomaticDeletionByAge", [](Console&, const FolderItem&) { AutoDeletion::AgePass(0); }},
    {"AutomaticDeletionByFullness", [](Console& console, const FolderItem&) { AutoDeletion::FullnessPass(0, console); }},
    {"QuitTidying", [](Console&, const FolderItem&) { Scripts::QuillonCleanup(); }},
    {"ExpiryDateReset", [](Console&, const FolderItem&) { AutoDeletion::ResetTrashDates(); }},
};

// The three ways a trash is spoiled: info is a symlink, files is a symlink, or info is a plain
// file.
enum class Part { LinkedInfo, LinkedFiles, InfoIsAFile };

struct Case {
    const char* label;
    Part part;
};

// The parameter pairs one Case with one Road, so the suite runs 3 × 8 = 24 tests.
class TrashRefusalTest : public ::testing::TestWithParam<std::tuple<Case, Road>> {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // Each test builds its own App. The shared Failures list and the storage notice are cleared,
    // so state left by an earlier test cannot change this one's outcome.
    void SetUp() override
    {
        app = std::make_unique<App>();
        app->RunFlag = true;
        app->ShredPassCount = 1;
        app->console().byetimer.setCallback({});
        Failures::Clear();
        ShredWindow::ForgetStorageNotice();
    }

    // The App is destroyed here, before the fixture's temporary home is removed with the fixture,
    // and the storage notice is forgotten again for the next test.
    void TearDown() override
    {
        app.reset();
        ShredWindow::ForgetStorageNotice();
    }

    TempHome home;
    std::unique_ptr<App> app;
};

// The trash's files (or info) is a link to a folder elsewhere on the same
// volume, holding what would pass for items and records: none of it goes,
// and nothing is counted.
TEST_P(TrashRefusalTest, ATrashWithALinkedPartIsLeftWhole)
{
    // Skips the test where a loop-mounted volume cannot be made.
    QUILLON_SKIP_WITHOUT_LOOP();
    const auto& [which, road] = GetParam();
    LoopVolume volume;
    const std::string trash = volume.mountPoint() + "/.Trash-" + uid();
    const std::string elsewhere = volume.mountPoint() + "/precious";
    run("mkdir -p " + quote(trash) + " " + quote(elsewhere));
    // The target of the link holds an item with its record and a record with no item. Both carry
    // an old deletion date, so emptying, age-based deletion and tidying would all have something
    // to take if they followed the link.
    writeFile(elsewhere + "/a", "a's data");
    writeFile(elsewhere + "/a.trashinfo", "[Trash Info]\nPath=a\nDeletionDate=2001-01-01T00:00:00\n");
    writeFile(elsewhere + "/orphan.trashinfo", "[Trash Info]\nPath=orphan\nDeletionDate=2001-01-01T00:00:00\n");
    switch (which.part) {
    // files is a real folder with one item, while info points at the folder elsewhere.
    case Part::LinkedInfo:
        run("mkdir " + quote(trash + "/files") + " && echo a > " + quote(trash + "/files/a") + " && ln -s " +
            quote(elsewhere) + " " + quote(trash + "/info"));
        break;
    case Part::LinkedFiles:
        // info is a real folder with a record for a, while files points at the folder elsewhere.
        run("mkdir " + quote(trash + "/info") + " && ln -s " + quote(elsewhere) + " " + quote(trash + "/files") +
            " && printf '[Trash Info]\\nPath=a\\nDeletionDate=2001-01-01T00:00:00\\n' > " +
            quote(trash + "/info/a.trashinfo"));
        break;
    case Part::InfoIsAFile:
        // files is real, but info is a regular file instead of a folder.
        run("mkdir " + quote(trash + "/files") + " && echo a > " + quote(trash + "/files/a") + " && echo x > " +
            quote(trash + "/info"));
        break;
    }
    // Snapshots of both folders, taken before the road runs, to compare with afterwards.
    const std::vector<std::string> before = namesIn(elsewhere);
    const std::vector<std::string> itemsBefore = namesIn(trash + "/files");
    // Any dialog a road shows is answered by DialogAnswerer with PressDefaults, so the test does
    // not wait on it.
    DialogAnswerer answers(DialogAnswerer::PressDefaults{});

    road.take(app->console(), FolderItem(volume.mountPoint()));

    EXPECT_EQ(namesIn(elsewhere), before);
    EXPECT_EQ(readFile(elsewhere + "/a"), "a's data");
    EXPECT_EQ(namesIn(trash + "/files"), itemsBefore);
    // Neither trash lookup accepts the spoiled folder, so nothing on the volume is counted.
    EXPECT_TRUE(TrashDirectoriesOn(FolderItem(volume.mountPoint())).empty());
    EXPECT_TRUE(TrashStatistics::TrashFoldersOf(FolderItem(volume.mountPoint())).empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoad, TrashRefusalTest,
    ::testing::Combine(::testing::Values(Case{"LinkedInfo", Part::LinkedInfo}, Case{"LinkedFiles", Part::LinkedFiles},
                                         Case{"InfoIsAFile", Part::InfoIsAFile}),
                       ::testing::ValuesIn(kRoads)),
    [](const auto& info) {
        // Test names join the two labels, as in LinkedInfo_EmptyEveryTrash.
        return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
    });

// ---------------------------------------------------------------------------
// A volume with this user's shared trash ($topdir/.Trash/$uid) and private
// one ($topdir/.Trash-$uid): the statistics count both, as trash-list lists
// them and as emptying reaches them.

class TwoTrashesTest : public TrashRefusalTest {};

TEST_F(TwoTrashesTest, StatisticsCountEveryTrashOfTheVolumeAsTrashListDoes)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string shared = volume.mountPoint() + "/.Trash/" + uid();
    const std::string own = volume.mountPoint() + "/.Trash-" + uid();
    // The shared $topdir/.Trash must be sticky and writable by all (1777), as the freedesktop
    // trash specification requires, before a per-user folder is accepted under it.
    run("mkdir -p " + quote(volume.mountPoint() + "/.Trash") + " && chmod 1777 " +
        quote(volume.mountPoint() + "/.Trash"));
    // Makes one trashed item of size bytes, with a matching .trashinfo record.
    const auto put = [](const std::string& trash, const std::string& name, std::size_t size) {
        run("mkdir -p " + quote(trash + "/files") + " " + quote(trash + "/info"));
        writeFile(trash + "/files/" + name, std::string(size, 'x'));
        writeFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + name + "\nDeletionDate=2026-01-01T00:00:00\n");
    };
    // Three items go into the shared trash and two into the private one, so five are expected in
    // all.
    put(shared, "one", 5000);
    put(shared, "two", 70000);
    put(shared, "three", 300);
    put(own, "four", 9000);
    put(own, "five", 120000);

    const std::vector<FolderItem> folders = TrashStatistics::TrashFoldersOf(FolderItem(volume.mountPoint()));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(TrashStatistics::ItemCount(folders), 5);
    // du -skxc prints a grand total in KiB on its last line; times 1024 gives bytes. Exact
    // equality means DuSize reports disk usage rounded the way du rounds it, not the files' byte
    // lengths.
    double size = 0;
    for (const FolderItem& folder : folders)
        size += TrashStatistics::DuSize(folder);
    const CommandResult du = run("du -skxc " + quote(shared + "/files") + " " + quote(own + "/files") +
                                 " | tail -n 1 | cut -f1");
    EXPECT_EQ(size, std::stod(du.output) * 1024.0);

    // trash-list, the freedesktop peer, sees the same five on this volume.
    const CommandResult listed = run("HOME=" + quote(home.path()) + " XDG_DATA_HOME=" + quote(home.path() +
                                     "/.local/share") + " trash-list 2>/dev/null | grep -c " +
                                     quote(volume.mountPoint() + "/"));
    EXPECT_EQ(std::stoi(listed.output), 5);
}

} // namespace
