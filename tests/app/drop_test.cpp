// SPDX-License-Identifier: GPL-3.0-or-later
// Dropped items and the double-click, handled inside this process: a real
// App and Console, real files, loop-mounted volumes and the real Trash of a
// temporary home. Questions are answered by pressing the dialog's buttons.
#include "DialogAnswerer.h"
#include "TestSupport.h"
#include "app/App.h"
#include "app/Windows.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "platform/FolderItem.h"
#include "ui/OptionDialog.h"

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QMainWindow>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// The App with its protected drop-path state in reach.
class TestApp : public App {
public:
    using App::busyflag;
    using App::GetFinderSelectionFault;
    using App::keyStateisInitted;
};

// The children as the program lists them (FolderItem), in its order.
std::vector<std::string> childNames(const std::string& folder)
{
    // Lists the children through FolderItem, so each test sees a folder's contents as the program
    // does.
    std::vector<std::string> names;
    for (const FolderItem& child : FolderItem(folder).Children())
        names.push_back(child.Name());
    return names;
}

class DropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // The work folder lies inside the temporary home. Clearing the launch items and the failure
    // notes keeps a previous test's values from being seen.
    void SetUp() override
    {
        run("mkdir -p " + quote(work));
        app = std::make_unique<TestApp>();
        // No settings file and no quick reference: these tests set the values.
        app->RunFlag = true;
        app->keyStateisInitted = 1;
        app->ShredPassCount = 1;
        // The quit timer is watched, never let to end the test program.
        console().byetimer.setCallback({});
        Scripts::SetLaunchItems({});
        Failures::Clear();
    }

    void TearDown() override
    {
        // The App is destroyed before the launch items are cleared. The temporary home, declared
        // first, is removed last of all.
        app.reset();
        Scripts::SetLaunchItems({});
    }

    Console& console() { return app->console(); }

    // Returns the path, so a call can be written straight into an argument list.
    std::string makeFile(const std::string& path, const std::string& content = "data")
    {
        writeFile(path, content);
        return path;
    }

    TempHome home;
    // Initialised from home.path(); this works because members are initialised in declaration
    // order and home comes first.
    const std::string work = home.path() + "/work";
    std::unique_ptr<TestApp> app;
};

// ---------------------------------------------------------------------------
// Names reach the Trash as themselves.

struct OddName {
    // The label serves as the gtest name, since names such as "*" or "two\nlines" are not valid
    // test names.
    const char* label;
    std::string name;
};

class TrashOddNameTest : public DropTest, public ::testing::WithParamInterface<OddName> {};

TEST_P(TrashOddNameTest, MovedWithTrashInfoThatTrashCliReads)
{
    // Each odd name is made as a file in work and trashed directly. No question may be asked, the
    // file must leave work, and the quit timer must start. The record must be named after the item
    // and hold its original path, and the contents must arrive unchanged.
    const std::string path = makeFile(work + "/" + GetParam().name, "content of the odd file");
    DialogAnswerer answers;

    console().TrashDroppedItem(FolderItem(path));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(console().byetimer.isActive());
    const std::string info = home.homeTrash() + "/info/" + GetParam().name + ".trashinfo";
    ASSERT_TRUE(exists(info));
    EXPECT_EQ(trashedFrom(info), path);
    EXPECT_EQ(readFile(home.homeTrash() + "/files/" + GetParam().name), "content of the odd file");

    // trash-cli shows bytes that are not UTF-8 as U+FFFD, and restores them so.
    const std::string shown = QString::fromUtf8(QByteArray::fromStdString(path)).toStdString();
    EXPECT_NE(run("trash-list").output.find(shown), std::string::npos);
    if (shown == path) {
        // trash-restore lists what was trashed from work, and "0" picks the first entry. In this
        // test's fresh home that entry is the one file just trashed.
        const CommandResult restored = run("cd " + quote(work) + " && echo 0 | trash-restore " + quote(work));
        EXPECT_EQ(readFile(path), "content of the odd file") << restored.output;
    }
}

// The names carry doubled spaces, quotes, shell variables, command substitution, a glob star, a
// newline, bytes that are not UTF-8, and a leading dash a command would read as an option. Each
// must reach the Trash as itself.
INSTANTIATE_TEST_SUITE_P(Names, TrashOddNameTest,
                         ::testing::Values(OddName{"spaces", "a file with  spaces"},
                                           OddName{"quotes", "say \"it's\""},
                                           OddName{"dollar", "$HOME and ${PATH}"},
                                           OddName{"backquotes", "`touch pwned`"},
                                           OddName{"star", "*"},
                                           OddName{"newline", "two\nlines"},
                                           OddName{"invalidUtf8", "bad\xff\xfe name"},
                                           OddName{"leadingDash", "-rf"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The only launch item does not exist. Nothing is asked or trashed, a file beside it is untouched,
// and the quit timer still starts.
TEST_F(DropTest, NameThatNamesNothingMovesNothing)
{
    const std::string bystander = makeFile(work + "/bystander");
    const std::string ghost = work + "/not here";
    Scripts::SetLaunchItems({ghost});
    DialogAnswerer answers;

    app->Event_OpenDocument(FolderItem(ghost));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(exists(bystander));
    EXPECT_TRUE(childNames(home.homeTrash() + "/files").empty());
    EXPECT_TRUE(console().byetimer.isActive());
}

// ---------------------------------------------------------------------------
// The drop path: the launch's items, from the last to the first, once.

TEST_F(DropTest, FirstEventTrashesTheWholeSelectionFromLastToFirst)
{
    // Same names in three folders: the Trash numbers them in the order they came.
    std::vector<std::string> items;
    // Three files, all named "same", each in its own folder d1, d2 and d3.
    for (const char* folder : {"d1", "d2", "d3"}) {
        run("mkdir -p " + quote(work + "/" + folder));
        items.push_back(makeFile(work + "/" + folder + "/same"));
    }
    // The event names only d1's file, yet the whole launch selection is trashed by it.
    Scripts::SetLaunchItems(items);
    DialogAnswerer answers;

    app->Event_OpenDocument(FolderItem(items[0]));

    EXPECT_TRUE(answers.seen().empty());
    for (const std::string& item : items)
        EXPECT_FALSE(exists(item)) << item;
    const std::string info = home.homeTrash() + "/info/";
    // The walk goes from last to first, so d3's file arrives first and takes "same"; d2's gets
    // "same.2" and d1's gets "same.3".
    EXPECT_EQ(trashedFrom(info + "same.trashinfo"), items[2]);
    EXPECT_EQ(trashedFrom(info + "same.2.trashinfo"), items[1]);
    EXPECT_EQ(trashedFrom(info + "same.3.trashinfo"), items[0]);
    // After the walk, initted is 1, the busy flag is cleared and no dropped files remain queued.
    EXPECT_EQ(app->initted, 1);
    EXPECT_FALSE(app->busyflag);
    EXPECT_TRUE(app->DroppedFiles.empty());
    EXPECT_TRUE(console().byetimer.isActive());
}

// Within one drop, the Trash moved away between two items: the second item
// is placed afresh and goes, with its record, to a Trash made again.
TEST_F(DropTest, ATrashMovedAwayWithinADropIsMadeAgainForTheNextItem)
{
    // An engaged DropPlacement marks both calls as parts of one drop. It is reset at the end so
    // that the App is torn down without one.
    app->DropPlacement.emplace();
    console().TrashDroppedItem(FolderItem(makeFile(work + "/first")));
    ASSERT_TRUE(exists(home.homeTrash() + "/files/first"));
    const std::string away = home.homeTrash() + " moved away";
    // The home Trash is renamed away between the two items; rename returns 0 on success.
    ASSERT_EQ(::rename(home.homeTrash().c_str(), away.c_str()), 0);

    console().TrashDroppedItem(FolderItem(makeFile(work + "/second")));
    EXPECT_FALSE(exists(work + "/second"));
    EXPECT_TRUE(exists(home.homeTrash() + "/files/second"));
    EXPECT_TRUE(exists(home.homeTrash() + "/info/second.trashinfo"));
    // Remaking the Trash counts as success, so no trash failure is left to report.
    EXPECT_TRUE(console().UntoldTrashFailures.empty());
    app->DropPlacement.reset();
}

// After the first event has walked the selection, later events and later selections are ignored.
TEST_F(DropTest, LaterEventsAndLaterDropsDoNothing)
{
    const std::string first = makeFile(work + "/first");
    const std::string second = makeFile(work + "/second");
    Scripts::SetLaunchItems({first, second});
    app->Event_OpenDocument(FolderItem(first));
    // The first event already took the second launch item with it.
    ASSERT_FALSE(exists(second));

    const std::string late = makeFile(work + "/late");
    Scripts::SetLaunchItems({late});
    // The quit timer is stopped here, so a restart would show that the late event acted; it must
    // stay stopped.
    console().byetimer.stop();
    DialogAnswerer answers;
    app->Event_OpenDocument(FolderItem(late));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(exists(late));
    EXPECT_FALSE(console().byetimer.isActive());
}

TEST_F(DropTest, EventsDuringTheWalkSkipTheSelection)
{
    const std::string item = makeFile(work + "/dropped");
    Scripts::SetLaunchItems({});
    // Setting busyflag by hand stands for a walk in progress. The event then neither reads the
    // selection nor trashes anything, and initted stays 1.
    app->busyflag = true;
    DialogAnswerer answers;

    app->Event_OpenDocument(FolderItem(item));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(app->GetFinderSelectionFault);
    EXPECT_TRUE(exists(item));
    EXPECT_EQ(app->initted, 1);
    // The walk is still at work (it lets events run): the quit waits for it.
    EXPECT_FALSE(console().byetimer.isActive());
}

TEST_F(DropTest, CtrlDropGoesToTheDeleteQuestion)
{
    const std::string item = makeFile(work + "/kept");
    Scripts::SetLaunchItems({item});
    // KeyCommandDown turns the drop into the delete question. Answering Cancel leaves the item in
    // place and the Trash empty.
    app->KeyCommandDown = true;
    DialogAnswerer answers({"Cancel"});

    app->Event_OpenDocument(FolderItem(item));

    EXPECT_TRUE(exists(item));
    EXPECT_TRUE(childNames(home.homeTrash() + "/files").empty());
    EXPECT_TRUE(console().byetimer.isActive());
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "Are you sure you wish to delete the selected items?");
    // Cancelled by the user: nothing was asked of the program that it did not do.
    EXPECT_TRUE(Failures::Notes().empty());
}

// The parameter tells whether the link's target lies on another volume.
class LinkDropTest : public DropTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkDropTest, LinkInTheSelectionIsTrashedAsTheLink)
{
    std::unique_ptr<LoopVolume> volume;
    std::string target = work + "/target";
    // For true, the target is placed on a loop volume; the test is skipped where no loop device
    // can be made.
    if (GetParam()) {
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
        target = volume->mountPoint() + "/target";
    }
    makeFile(target);
    const std::string link = work + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Scripts::SetLaunchItems({link});
    DialogAnswerer answers;

    // The event names the target, but the launch selection names the link. The link goes to the
    // Trash, the target stays, and the record holds the link's own path.
    app->Event_OpenDocument(FolderItem(target));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(exists(target));
    EXPECT_EQ(trashedFrom(home.homeTrash() + "/info/link.trashinfo"), link);
}

INSTANTIATE_TEST_SUITE_P(Targets, LinkDropTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnAnotherVolume" : "OnTheSameVolume"; });

// A selection that does not match the dropped item: each item is confirmed.
enum class Mismatch { EmptySelection, SelectionOnAnotherVolume };

class MismatchTest : public DropTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(MismatchTest, OkayTrashesEachItemAfterItsQuestion)
{
    std::unique_ptr<LoopVolume> volume;
    // On another volume, the selection holds a file there that matches no dropped item. For
    // EmptySelection, the launch items stay as SetUp left them: empty.
    if (GetParam() == Mismatch::SelectionOnAnotherVolume) {
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
        Scripts::SetLaunchItems({makeFile(volume->mountPoint() + "/elsewhere")});
    }
    const std::string one = makeFile(work + "/one");
    const std::string two = makeFile(work + "/two two");
    // The two answers are used in order, one per question.
    DialogAnswerer answers({"Okay", "Okay"});

    app->Event_OpenDocument(FolderItem(one));
    app->Event_OpenDocument(FolderItem(two));

    ASSERT_EQ(answers.seen().size(), 2u);
    // Each question names the item's full path, followed by a space and the question mark.
    EXPECT_EQ(answers.seen()[0].message, "Are you sure you want to trash the item " + one + " ?");
    EXPECT_EQ(answers.seen()[1].message, "Are you sure you want to trash the item " + two + " ?");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_FALSE(exists(one));
    EXPECT_FALSE(exists(two));
    // The mismatch is recorded in GetFinderSelectionFault and initted stays 0. The selection's own
    // file on the other volume is left where it is.
    EXPECT_TRUE(app->GetFinderSelectionFault);
    EXPECT_EQ(app->initted, 0);
    if (volume) {
        EXPECT_TRUE(exists(volume->mountPoint() + "/elsewhere"));
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, MismatchTest,
                         ::testing::Values(Mismatch::EmptySelection, Mismatch::SelectionOnAnotherVolume),
                         [](const auto& info) {
                             return info.param == Mismatch::EmptySelection ? "EmptySelection"
                                                                           : "SelectionOnAnotherVolume";
                         });

// ---------------------------------------------------------------------------
// With "AutoAliasFlag" on, every event handles its own (resolved) item.

TEST_F(DropTest, AliasWarningOnceThenContinueTrashesTheOriginals)
{
    const std::string target = makeFile(work + "/original");
    const std::string link = work + "/alias";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string other = makeFile(work + "/other");
    // The selection holds a link and a plain file, and the first event names the link's target, as
    // it arrives resolved.
    Scripts::SetLaunchItems({link, other});
    app->AutoAliasFlag = true;
    app->AutoDeleteFlag = true;
    DialogAnswerer answers({"Continue"});

    app->Event_OpenDocument(FolderItem(target));
    app->Event_OpenDocument(FolderItem(other));

    // The link warning is asked only once, on the first event. After Continue, the original and
    // the other file are trashed and the link itself stays.
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message,
              "You have dropped a link on Quillon.  The original and not the link will be trashed?  "
              "Do you wish to continue?");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_FALSE(exists(target));
    EXPECT_FALSE(exists(other));
    EXPECT_TRUE(exists(link));
    // With AutoDeleteFlag on, the walk ends with AutoDeleteExecute set.
    EXPECT_TRUE(app->AutoDeleteExecute);
    EXPECT_NE(app->FinderSelection.find("class alia"), std::string::npos);
    EXPECT_TRUE(console().byetimer.isActive());
}

// Cancel at the link warning ends the launch: with a window of the program
// open (the first run's Quick Reference) the program stays, but no later
// item of the drop goes anywhere and nothing more is asked.
TEST_F(DropTest, AliasWarningCancelledLeavesEveryItemOfTheDrop)
{
    const std::string target = makeFile(work + "/original");
    const std::string link = work + "/alias";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string one = makeFile(work + "/one");
    const std::string two = makeFile(work + "/two");
    Scripts::SetLaunchItems({link, one, two});
    app->AutoAliasFlag = true;
    bool referenceClosed = false;
    // An open Quick Reference keeps the program running after the Cancel, so the later events
    // still arrive and must do nothing.
    TheWindows().ShowQuickReference([&] { referenceClosed = true; });
    DialogAnswerer answers({"Cancel"});

    app->Event_OpenDocument(FolderItem(target));
    app->Event_OpenDocument(FolderItem(one));
    app->Event_OpenDocument(FolderItem(two));

    // Three events but one question: the Cancel ends the launch, so neither one nor two is asked
    // about or moved.
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(exists(target));
    EXPECT_TRUE(exists(one));
    EXPECT_TRUE(exists(two));
    EXPECT_TRUE(Failures::Notes().empty()) << "Cancel is the user's choice, not a failure";
    // Closes the Quick Reference so that it does not stay open into later tests.
    TheWindows().CloseEveryWindow();
}

TEST_F(DropTest, AutoAliasWithoutAnyLinkAsksNothing)
{
    const std::string item = makeFile(work + "/plain");
    Scripts::SetLaunchItems({item});
    app->AutoAliasFlag = true;
    DialogAnswerer answers;

    // With AutoAliasFlag on and no link in the selection, the item is trashed without a question
    // and Aliastrashflag is set.
    app->Event_OpenDocument(FolderItem(item));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(exists(item));
    EXPECT_TRUE(app->Aliastrashflag);
}

// ---------------------------------------------------------------------------
// Items that must stay where they are.

class ForbiddenTest : public DropTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that the App exists. A skip after it still leaves TearDown
        // to run.
        DropTest::SetUp();
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
    }
    std::unique_ptr<LoopVolume> volume;
};

TEST_F(ForbiddenTest, TrashFoldersAndTopLevelNamesAreForbidden)
{
    const std::string vol = volume->mountPoint();
    // Make both trashes real by trashing something into each.
    console().TrashDroppedItem(FolderItem(makeFile(work + "/in home trash")));
    console().TrashDroppedItem(FolderItem(makeFile(vol + "/in volume trash")));
    const std::string homeTrash = home.homeTrash();
    // A volume's own Trash is named .Trash- followed by the user's id.
    const std::string volumeTrash = vol + "/.Trash-" + std::to_string(::getuid());
    ASSERT_TRUE(exists(homeTrash + "/files/in home trash"));
    ASSERT_TRUE(exists(volumeTrash + "/files/in volume trash"));
    // Also builds a shared .Trash/<uid>/files with mode 1777, top-level folders named Trash, trash
    // and Desktop Folder, and lookalikes (Trashy, and a Trash folder one level down) that must
    // stay allowed.
    run("mkdir -p " + quote(vol + "/.Trash/" + std::to_string(::getuid()) + "/files") + " " +
        quote(vol + "/Trash") + " " + quote(vol + "/Desktop Folder") + " " + quote(vol + "/trash") + " " +
        quote(vol + "/Trashy/sub") + " " + quote(vol + "/keep/Trash"));
    run("chmod 1777 " + quote(vol + "/.Trash"));
    for (const char* file : {"/Trash/x", "/Desktop Folder/x", "/trash/x", "/Trashy/sub/x", "/keep/Trash/x"})
        makeFile(vol + file);

    // Forbidden are the Trash folders and anything in them, and the top-level Trash, trash and
    // Desktop Folder with their contents. The volume itself, lookalikes, the data home and an
    // ordinary file are allowed.
    const struct {
        std::string path;
        bool forbidden;
    } cases[] = {
        {homeTrash, true},
        {homeTrash + "/files", true},
        {homeTrash + "/files/in home trash", true},
        {homeTrash + "/info/in home trash.trashinfo", true},
        {volumeTrash, true},
        {volumeTrash + "/files/in volume trash", true},
        {volumeTrash + "/info", true},
        {vol + "/.Trash/" + std::to_string(::getuid()) + "/files", true},
        {vol + "/Trash", true},
        {vol + "/Trash/x", true},
        {vol + "/trash/x", true},
        {vol + "/Desktop Folder/x", true},
        {vol, false},
        {vol + "/Trashy/sub/x", false},
        {vol + "/keep/Trash/x", false},
        {home.dataHome(), false},
        {makeFile(work + "/ordinary"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console().ItemisForbidden(FolderItem(c.path)), c.forbidden) << c.path;
}

// A volume's name, and a top folder's, may hold ":"; an item is judged by
// the name of its own top folder all the same.
TEST_F(DropTest, NamesWithAColonDoNotMakeATopLevelTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // The volume is named "Old:Trash". A top folder named "Trash:old" must not count as Trash,
    // while "Trash" still does.
    LoopVolume named(16, "ext4", "", "Old:Trash");
    const std::string vol = named.mountPoint();
    ASSERT_EQ(run("mkdir -p " + quote(vol + "/Trash:old") + " " + quote(vol + "/Trash")).status, 0);
    const struct {
        std::string path;
        bool forbidden;
    } cases[] = {
        {makeFile(vol + "/ordinary"), false},
        {makeFile(vol + "/Trash:old/x"), false},
        {makeFile(vol + "/Trash/x"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console().ItemisForbidden(FolderItem(c.path)), c.forbidden) << c.path;
}

// An item already in the home Trash is forbidden. One question with the can't-move message is
// asked, the item and its record stay, and the quit timer still starts.
TEST_F(ForbiddenTest, ForbiddenItemGetsTheCantMoveMessageAndStays)
{
    console().TrashDroppedItem(FolderItem(makeFile(work + "/trashed")));
    const std::string inTrash = home.homeTrash() + "/files/trashed";
    ASSERT_TRUE(exists(inTrash));
    DialogAnswerer answers({"OK"});

    console().TrashDroppedItem(FolderItem(inTrash));

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "Quillon can't move \"trashed\"to the Trash.");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_TRUE(exists(inTrash));
    EXPECT_TRUE(exists(home.homeTrash() + "/info/trashed.trashinfo"));
    EXPECT_TRUE(console().byetimer.isActive());
}

// A locked (immutable) file or folder, an executable that is running, and an
// item whose folder is locked: the item itself looks free, but the system
// refuses the move, and that failure must not pass in silence.
enum class Held { ImmutableFile, ImmutableFolder, RunningProgram, InsideLockedFolder };

class LockedOrBusyTest : public DropTest, public ::testing::WithParamInterface<Held> {};

TEST_P(LockedOrBusyTest, StaysWithTheLockedOrBusyMessage)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;   // ext4, where chattr works
    std::string item;
    int runner = -1;
    switch (GetParam()) {
    case Held::ImmutableFile:
        item = makeFile(volume.mountPoint() + "/locked file");
        // chattr +i makes the file immutable, so the system refuses to move it.
        ASSERT_EQ(run("chattr +i " + quote(item)).status, 0);
        break;
    case Held::ImmutableFolder:
        item = volume.mountPoint() + "/locked folder";
        // The folder gets a file inside before it is locked, so that it is not empty.
        run("mkdir " + quote(item) + " && touch " + quote(item + "/inside") + " && chattr +i " + quote(item));
        break;
    case Held::RunningProgram:
        item = volume.mountPoint() + "/running program";
        run("cp /bin/sleep " + quote(item));
        // The child runs the copy of sleep that lies on the volume, so the item is a running
        // executable. _exit(127) is reached only if exec fails.
        runner = ::fork();
        if (runner == 0) {
            ::execl(item.c_str(), "sleeper", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits until the child's exe link names the item, so that the trash attempt comes while
        // the program is running.
        waitForProcessLink(runner, "exe", item);
        break;
    case Held::InsideLockedFolder:
        ASSERT_EQ(run("mkdir " + quote(volume.mountPoint() + "/locked folder")).status, 0);
        // The file is made before its folder is locked; the lock then keeps the file from leaving
        // the folder.
        item = makeFile(volume.mountPoint() + "/locked folder/free file");
        ASSERT_EQ(run("chattr +i " + quote(volume.mountPoint() + "/locked folder")).status, 0);
        break;
    }
    DialogAnswerer answers({"OK"});

    console().TrashDroppedItem(FolderItem(item));

    // The child is killed and reaped, and the locks are lifted, before any ASSERT can return
    // early. This way no process or immutable file is left behind.
    if (runner > 0) {
        ::kill(runner, SIGKILL);
        ::waitpid(runner, nullptr, 0);
    }
    run("chattr -i " + quote(item) + " " + quote(volume.mountPoint() + "/locked folder"));
    ASSERT_EQ(Failures::Notes().size(), 1u);
    // rfind from position 0 tests that the one note starts with the item's path followed by ": ".
    EXPECT_EQ(Failures::Notes()[0].rfind(item + ": ", 0), 0u) << Failures::Notes()[0];
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message,
              FolderItem(item).Name() + " is locked or busy and could not be moved to the trash.");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_TRUE(exists(item));
    // The refused item must not have reached the volume's own Trash either.
    EXPECT_TRUE(childNames(volume.mountPoint() + "/.Trash-" + std::to_string(::getuid()) + "/files").empty());
    EXPECT_TRUE(console().byetimer.isActive());
}

INSTANTIATE_TEST_SUITE_P(Items, LockedOrBusyTest,
                         ::testing::Values(Held::ImmutableFile, Held::ImmutableFolder, Held::RunningProgram,
                                           Held::InsideLockedFolder),
                         [](const auto& info) {
                             switch (info.param) {
                             case Held::ImmutableFile: return "ImmutableFile";
                             case Held::ImmutableFolder: return "ImmutableFolder";
                             case Held::InsideLockedFolder: return "InsideLockedFolder";
                             default: return "RunningProgram";
                             }
                         });

// Items on a volume with no usable Trash: one question for all of them.
struct NoTrashCase {
    const char* label;
    // When readOnly is false, a file takes the name of the volume's Trash folder, so no Trash can
    // be made there.
    bool readOnly;      // else the trash folder's name is taken by a file
    const char* answer;
    // The questions after the first: a read-only volume's items are locked,
    // and each is told so before its deletion is tried.
    std::vector<std::string> thenAnswers;
    bool itemsStay;
};

class NoTrashTest : public DropTest, public ::testing::WithParamInterface<NoTrashCase> {};

TEST_P(NoTrashTest, OneQuestionForAllItemsAndNothingIsLost)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string a = makeFile(volume.mountPoint() + "/a");
    const std::string b = makeFile(volume.mountPoint() + "/b b");
    // A read-only remount, or a plain file at .Trash-<uid>, leaves the volume with no usable
    // Trash.
    if (GetParam().readOnly)
        ASSERT_EQ(run("mount -o remount,ro " + quote(volume.mountPoint())).status, 0);
    else
        makeFile(volume.mountPoint() + "/.Trash-" + std::to_string(::getuid()), "not a folder");
    // The first answer is given to the delete question, and the rest to the locked-or-busy
    // questions after it.
    std::vector<std::string> captions = {GetParam().answer};
    captions.insert(captions.end(), GetParam().thenAnswers.begin(), GetParam().thenAnswers.end());
    DialogAnswerer answers(captions);

    // Both items fail to be trashed before TellDeleteFailures runs, so a single question covers
    // them both.
    console().TrashDroppedItem(FolderItem(a));
    console().TrashDroppedItem(FolderItem(b));
    console().TellDeleteFailures();

    ASSERT_EQ(answers.seen().size(), captions.size());
    EXPECT_EQ(answers.seen()[0].message,
              "Some items could not be left in the trash.  Do you wish to delete them immediately?");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    for (size_t i = 1; i < answers.seen().size(); ++i)
        EXPECT_NE(answers.seen()[i].message.find(" is locked or busy and could not be deleted."), std::string::npos);
    EXPECT_TRUE(console().DoTrashFlag);
    EXPECT_EQ(console().OptionAnswer, GetParam().answer);
    // Each item that stays leaves one failure note, so 2 notes when both stay and none when both
    // are deleted.
    EXPECT_EQ(Failures::Notes().size(), GetParam().itemsStay ? 2u : 0u) << "each item left behind is noted";
    EXPECT_EQ(exists(a), GetParam().itemsStay);
    EXPECT_EQ(exists(b), GetParam().itemsStay);
    EXPECT_TRUE(childNames(home.homeTrash() + "/files").empty());
    EXPECT_TRUE(console().byetimer.isActive());
}

// With Delete on a read-only volume the items still stay, because deleting fails too and each gets
// an OK. With the Trash name taken, Delete removes both items.
INSTANTIATE_TEST_SUITE_P(
    Volumes, NoTrashTest,
    ::testing::Values(NoTrashCase{"ReadOnlyCancel", true, "Cancel", {}, true},
                      NoTrashCase{"ReadOnlyDelete", true, "Delete", {"OK", "OK"}, true},
                      NoTrashCase{"TrashNameTakenCancel", false, "Cancel", {}, true},
                      NoTrashCase{"TrashNameTakenDelete", false, "Delete", {}, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DropTest, ItemOnAFileSystemWithoutATrashGetsTheQuestion)
{
    // Mounting a tmpfs needs root, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting tmpfs needs root";
    // A tmpfs is no volume: its items have no trash, and the trash of the
    // volume it is mounted in is no place for them.
    const std::string memory = work + "/memory";
    ASSERT_EQ(run("mkdir -p " + quote(memory) + " && mount -t tmpfs quillon-test " + quote(memory)).status, 0);
    const std::string item = makeFile(memory + "/item");
    // The trash of the filesystem holding the tmpfs mount point is /.Trash-<uid>. It must be
    // neither made nor removed by the attempt, which is checked against its state before.
    const std::string rootTrash = "/.Trash-" + std::to_string(::getuid());
    const bool rootTrashWasThere = exists(rootTrash);
    DialogAnswerer answers({"Cancel"});

    console().TrashDroppedItem(FolderItem(item));

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message,
              "Some items could not be left in the trash.  Do you wish to delete them immediately?");
    // After Cancel, the item is still the tmpfs's only child and has not gone to the home Trash.
    EXPECT_EQ(childNames(memory), std::vector<std::string>{"item"});
    EXPECT_EQ(exists(rootTrash), rootTrashWasThere);
    EXPECT_FALSE(exists(home.homeTrash() + "/files/item"));
}

// ---------------------------------------------------------------------------
// Disks.

TEST_F(DropTest, VolumeFilesGoToTheVolumesOwnTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string item = makeFile(volume.mountPoint() + "/on the volume");
    DialogAnswerer answers;

    console().TrashDroppedItem(FolderItem(item));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(exists(item));
    // A volume's items go to that volume's .Trash-<uid>, with a record, and not to the home Trash.
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    EXPECT_TRUE(exists(trash + "/files/on the volume"));
    EXPECT_TRUE(exists(trash + "/info/on the volume.trashinfo"));
    EXPECT_TRUE(childNames(home.homeTrash() + "/files").empty());
}

TEST_F(DropTest, DroppedVolumeIsUnmounted)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    DialogAnswerer answers;

    // Dropping a volume's mount point unmounts it, without a question.
    console().TrashDroppedItem(FolderItem(volume.mountPoint()));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(isMounted(volume.mountPoint()));
    EXPECT_TRUE(console().byetimer.isActive());
}

TEST_F(DropTest, BusyVolumeStaysWithTheInUseMessage)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // The volume is named "BUSY DISK", and the busy message quotes that name.
    LoopVolume volume(16, "ext4", "", "BUSY DISK");
    const int holder = ::fork();
    // The child works in the mount point so that the volume cannot be unmounted. It exits with 1
    // if chdir fails.
    if (holder == 0) {
        if (::chdir(volume.mountPoint().c_str()) != 0)
            ::_exit(1);
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The volume is busy once the holder's working folder is on it.
    waitForProcessLink(holder, "cwd", volume.mountPoint());
    DialogAnswerer answers({"OK"});

    console().TrashDroppedItem(FolderItem(volume.mountPoint()));

    // The mount state is read before the holder is killed, since the volume would be free once it
    // dies.
    const bool stillMounted = isMounted(volume.mountPoint());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message,
              "The operation could not be completed because the disk \"BUSY DISK\" is in use.");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_TRUE(stillMounted);
}

// ---------------------------------------------------------------------------
// Launched without items.

struct NewDocumentCase {
    const char* label;
    bool command, shift, option;
    // Together with window, this decides which of the two outcomes is checked: a question, or a
    // window shown modally.
    const char* answer;          // nullptr: no question expected
    bool autoDeleteExecute;
    const char* window;          // the title of the window shown modally, or nullptr
};

class NewDocumentTest : public DropTest, public ::testing::WithParamInterface<NewDocumentCase> {};

TEST_P(NewDocumentTest, KeysChooseTheAction)
{
    const NewDocumentCase& c = GetParam();
    app->KeyCommandDown = c.command;
    app->KeyShiftDown = c.shift;
    app->KeyOptionDown = c.option;
    app->AutoDeleteFlag = true;
    // An item is trashed first, so that emptying would have something to remove.
    console().TrashDroppedItem(FolderItem(makeFile(work + "/waste")));
    // When no question is expected, an empty caption is passed.
    DialogAnswerer answers({c.answer ? c.answer : ""});
    // A window shown modally is closed as soon as it is up; its title is kept.
    std::vector<std::string> windows;
    // Every 10 ms, a visible modal main window is recorded by its title and closed, so that
    // Event_NewDocument can return.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&windows] {
        QWidget* modal = QApplication::activeModalWidget();
        if (qobject_cast<QMainWindow*>(modal) && modal->isVisible()) {
            windows.push_back(modal->windowTitle().toStdString());
            modal->close();
        }
    });
    closer.start(10);

    app->Event_NewDocument();

    closer.stop();
    if (c.window) {
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0], c.window);
    } else {
        EXPECT_TRUE(windows.empty());
    }
    // Every key combination ends with initted at 2 and the quit timer started.
    EXPECT_EQ(app->initted, 2);
    EXPECT_EQ(app->AutoDeleteExecute, c.autoDeleteExecute);
    EXPECT_TRUE(console().byetimer.isActive());
    // Where only a window was shown, nothing was emptied, so the waste is still in the Trash.
    if (!c.answer) {
        EXPECT_TRUE(answers.seen().empty());
        EXPECT_TRUE(exists(home.homeTrash() + "/files/waste"));
        return;
    }
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "Do you really wish to empty the trash?");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    // Cancel at the empty question also keeps the waste in the Trash.
    EXPECT_TRUE(exists(home.homeTrash() + "/files/waste"));
}

// Ctrl alone asks to empty the Trash. Ctrl+Shift, with or without Alt, shows Extras, and Ctrl+Alt
// shows About.
INSTANTIATE_TEST_SUITE_P(Keys, NewDocumentTest,
                         ::testing::Values(NewDocumentCase{"CtrlCancel", true, false, false, "Cancel", true, nullptr},
                                           NewDocumentCase{"CtrlShiftExtras", true, true, false, nullptr, false,
                                                           "Extras"},
                                           NewDocumentCase{"CtrlShiftAltExtras", true, true, true, nullptr, false,
                                                           "Extras"},
                                           NewDocumentCase{"CtrlAltAbout", true, false, true, nullptr, false,
                                                           "About this Application"}),
                         [](const auto& info) { return std::string(info.param.label); });

class EmptyTrashTest : public DropTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EmptyTrashTest, EmptyAndShredClearEveryTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    // The home item holds 3000 'h' bytes, so that what is written over them can be told apart.
    const std::string homeItem = makeFile(work + "/home waste", std::string(3000, 'h'));
    // A descriptor held open on the file shows what was written to it.
    const DataWitness witness(homeItem);
    run("mkdir -p " + quote(work + "/folder/sub") + " && touch " + quote(work + "/folder/sub/deep"));
    console().TrashDroppedItem(FolderItem(homeItem));
    // A folder with a nested file goes in as one entry, so the home Trash holds two entries and
    // the volume's Trash one.
    console().TrashDroppedItem(FolderItem(work + "/folder"));
    console().TrashDroppedItem(FolderItem(makeFile(volume.mountPoint() + "/volume waste")));
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    ASSERT_EQ(childNames(home.homeTrash() + "/files").size(), 2u);
    ASSERT_EQ(childNames(volumeTrash + "/files").size(), 1u);
    // Ctrl held with no items leads to the empty question, answered with the parameter.
    app->KeyCommandDown = true;
    DialogAnswerer answers({GetParam()});

    app->Event_NewDocument();

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(childNames(home.homeTrash() + "/files").empty());
    EXPECT_TRUE(childNames(volumeTrash + "/files").empty());
    const std::string written = readFile(witness);
    // Empty also removes every record and leaves the witness reading the original 3000 'h' bytes.
    // Shred must show at least 3000 written bytes, every one of them 0xff.
    if (std::string(GetParam()) == "Empty") {
        EXPECT_TRUE(childNames(home.homeTrash() + "/info").empty());
        EXPECT_TRUE(childNames(volumeTrash + "/info").empty());
        EXPECT_EQ(written, std::string(3000, 'h'));
    } else {
        ASSERT_GE(written.size(), 3000u);
        EXPECT_EQ(written.find_first_not_of('\xff'), std::string::npos);
    }
    EXPECT_TRUE(console().byetimer.isActive());
}

INSTANTIATE_TEST_SUITE_P(Answers, EmptyTrashTest, ::testing::Values("Empty", "Shred"));

} // namespace
