// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-dropped items and disks, handled inside this process: a real App and
// Console, real files, loop-mounted volumes (ext4 and btrfs), locked files
// and mounts inside dropped folders. Questions are answered by pressing the
// dialog's buttons.
#include "DialogAnswerer.h"
#include "TestSupport.h"
#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "platform/Volumes.h"
#include "shred/ShredWindow.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

class TestApp : public App {
public:
    using App::keyStateisInitted;
};

bool allPattern(const std::string& bytes, size_t atLeast)
{
    return bytes.size() >= atLeast && bytes.find_first_not_of('\xff') == std::string::npos;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Something mounted at a folder for the object's life: another mount of a
// loop volume, so that a walk that crossed into it would show on the volume.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& at) : m_at(at)
    {
        run("mkdir -p " + quote(at));
        m_mounted = run("mount --bind " + quote(source) + " " + quote(at)).status == 0;
    }
    ~BindMount()
    {
        if (m_mounted)
            run("umount " + quote(m_at) + " || umount -l " + quote(m_at));
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_at;
    bool m_mounted = false;
};

// A file made immutable for the object's life (ext4 has the attribute).
class Immutable {
public:
    explicit Immutable(const std::string& path) : m_path(path)
    {
        m_set = run("chattr +i " + quote(path)).status == 0;
    }
    ~Immutable() { run("chattr -i " + quote(m_path) + " 2>/dev/null"); }
    bool set() const { return m_set; }

private:
    std::string m_path;
    bool m_set = false;
};

class DeleteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        run("mkdir -p " + quote(work));
        app = std::make_unique<TestApp>();
        app->RunFlag = true;
        app->keyStateisInitted = 1;
        app->ShredPassCount = 1;
        app->KeyCommandDown = true;
        console().byetimer.setCallback({});
        Scripts::SetLaunchItems({});
        Failures::Clear();
        ShredWindow::ForgetStorageNotice();
    }

    void TearDown() override
    {
        app.reset();
        ShredWindow::ForgetStorageNotice();
    }

    Console& console() { return app->console(); }

    std::string makeFile(const std::string& path, const std::string& content = "data")
    {
        run("mkdir -p " + quote(path.substr(0, path.rfind('/'))));
        writeFile(path, content);
        return path;
    }

    // The file's data seen through a descriptor held open: it shows what
    // was written to it, without being a name that keeps a shred off it.
    std::string witnessOf(const std::string& path, const std::string&)
    {
        witnesses.push_back(std::make_unique<DataWitness>(path));
        return witnesses.back()->path();
    }

    std::vector<std::string> notedPaths() const
    {
        std::vector<std::string> paths;
        for (const Failures::Entry& entry : Failures::Since(0))
            paths.push_back(entry.path);
        return paths;
    }

    TempHome home;
    const std::string work = home.path() + "/work";
    std::vector<std::unique_ptr<DataWitness>> witnesses;
    std::unique_ptr<TestApp> app;
};

// ---------------------------------------------------------------------------
// Files: one question, and its answer for every item.

struct AnswerCase {
    const char* label;
    const char* answer;
    bool gone;
    bool overwritten;
};

class FileAnswerTest : public DeleteTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FileAnswerTest, OneQuestionAndItsAnswerForEveryItem)
{
    const AnswerCase& c = GetParam();
    const std::vector<std::string> items = {makeFile(work + "/one", std::string(2000, '1')),
                                            makeFile(work + "/two $HOME `id` *", std::string(2000, '2')),
                                            makeFile(work + "/three\nlines \xff", std::string(2000, '3'))};
    const std::string sibling = makeFile(work + "/sibling", "stays");
    std::vector<std::string> seen;
    for (size_t i = 0; i < items.size(); ++i)
        seen.push_back(witnessOf(items[i], std::to_string(i)));
    // One question for the launch, whatever the answer: Cancel too answers for every item.
    const size_t questions = 1;
    DialogAnswerer answers(std::vector<std::string>(questions, c.answer));

    for (const std::string& item : items)
        console().DeleteDroppedItem(FolderItem(item));

    ASSERT_EQ(answers.seen().size(), questions);
    EXPECT_EQ(answers.seen()[0].message, "Are you sure you wish to delete the selected items?");
    EXPECT_EQ(answers.seen()[0].buttons, "D:Cancel|Shred|Delete|Force Delete");
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_EQ(answers.seen()[0].icon, "Stop");
    EXPECT_EQ(console().OptionAnswer, c.answer);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(exists(items[i]), !c.gone) << items[i];
        const std::string data = readFile(seen[i]);
        if (c.overwritten)
            EXPECT_TRUE(allPattern(data, 2000)) << items[i];
        else
            EXPECT_EQ(data, std::string(2000, static_cast<char>('1' + i))) << items[i];
    }
    EXPECT_EQ(readFile(sibling), "stays");
    EXPECT_TRUE(Failures::Notes().empty());
    EXPECT_TRUE(console().byetimer.isActive());
}

// An item that an earlier item of the same drop took with it (the same item
// given twice, or an item inside a folder given before it) is done, not a
// failure: no notice about it, nothing noted, under Shred as under Delete.
struct TakenCase {
    const char* label;
    const char* answer;
    std::vector<std::string> items;   // under work, in the order they are handled
};

class TakenEarlierTest : public DeleteTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TakenEarlierTest, IsNoFailure)
{
    const TakenCase& c = GetParam();
    makeFile(work + "/folder/file", std::string(2000, 'f'));
    const std::string seen = witnessOf(work + "/folder/file", "file");
    std::vector<std::string> items;
    for (const std::string& item : c.items)
        items.push_back(work + "/" + item);
    Scripts::SetLaunchItems(items);
    DialogAnswerer answers({c.answer});

    for (const std::string& item : items)
        console().DeleteDroppedItem(FolderItem(item));

    EXPECT_EQ(answers.seen().size(), 1u) << answers.seen().back().message;
    for (const std::string& item : items)
        EXPECT_FALSE(exists(item)) << item;
    if (std::string(c.answer) == "Shred") {
        EXPECT_TRUE(allPattern(readFile(seen), 2000));
    }
    EXPECT_TRUE(Failures::Notes().empty()) << Failures::Notes().front();
    EXPECT_TRUE(console().UntoldDeleteFailures.empty());
}

INSTANTIATE_TEST_SUITE_P(Items, TakenEarlierTest,
                         ::testing::Values(TakenCase{"ShredGivenTwice", "Shred", {"folder/file", "folder/file"}},
                                           TakenCase{"ShredFolderThenItsFile", "Shred", {"folder", "folder/file"}},
                                           TakenCase{"DeleteFolderThenItsFile", "Delete", {"folder", "folder/file"}}),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Answers, FileAnswerTest,
                         ::testing::Values(AnswerCase{"Delete", "Delete", true, false},
                                           AnswerCase{"Shred", "Shred", true, true},
                                           AnswerCase{"Cancel", "Cancel", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A dropped link goes as the link; what it leads to is not touched.
class LinkAnswerTest : public DeleteTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LinkAnswerTest, LinkGoesAsTheLink)
{
    const std::string target = makeFile(work + "/target folder/file", std::string(1500, 't'));
    const std::string link = work + "/link";
    ASSERT_EQ(::symlink((work + "/target folder").c_str(), link.c_str()), 0);
    DialogAnswerer answers({GetParam()});

    console().DeleteDroppedItem(FolderItem(link));

    EXPECT_FALSE(exists(link));
    EXPECT_EQ(readFile(target), std::string(1500, 't'));
    EXPECT_TRUE(Failures::Notes().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, LinkAnswerTest, ::testing::Values("Delete", "Shred"));

// ---------------------------------------------------------------------------
// A dropped folder holding a locked file and another mounted volume: all
// else goes, those stay, and the closing message names them.

struct StaysCase {
    const char* label;
    // An answer given for an earlier item of the drop; empty: none.
    std::string remembered;
    std::vector<std::string> captions;   // the questions before the closing message
};

class FolderStaysTest : public DeleteTest, public ::testing::WithParamInterface<StaysCase> {};

TEST_P(FolderStaysTest, EverythingElseGoesAndTheUserHearsWhatStayed)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume folderVolume;
    LoopVolume inner(16, "ext4", "", "INNER");
    const std::string folder = folderVolume.mountPoint() + "/dropped folder";
    const std::string free = makeFile(folder + "/free", std::string(1200, 'f'));
    const std::string deep = makeFile(folder + "/sub/deep", std::string(1200, 'd'));
    const std::string locked = makeFile(folder + "/sub/locked", "locked");
    const std::string innerFile = makeFile(inner.mountPoint() + "/on the inner volume", "inner");
    const Immutable immutable(locked);
    ASSERT_TRUE(immutable.set());
    const BindMount mounted(inner.mountPoint(), folder + "/mnt");
    ASSERT_TRUE(mounted.mounted());
    std::vector<std::string> captions = GetParam().captions;
    captions.push_back("OK");
    DialogAnswerer answers(captions);
    console().OptionAnswer = GetParam().remembered;

    console().DeleteDroppedItem(FolderItem(folder));
    console().TellDeleteFailures();

    EXPECT_FALSE(exists(free));
    EXPECT_FALSE(exists(deep));
    EXPECT_TRUE(exists(locked));
    EXPECT_EQ(readFile(innerFile), "inner");
    EXPECT_TRUE(isMounted(folder + "/mnt"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"mnt", "sub"}));
    ASSERT_EQ(answers.seen().size(), captions.size());
    const std::string closing = answers.seen().back().message;
    EXPECT_TRUE(contains(closing, "These items could not be deleted")) << closing;
    EXPECT_TRUE(contains(closing, locked)) << closing;
    EXPECT_TRUE(contains(closing, folder + "/mnt")) << closing;
    std::vector<std::string> noted = notedPaths();
    std::sort(noted.begin(), noted.end());
    EXPECT_EQ(noted, (std::vector<std::string>{folder + "/mnt", locked}));
    EXPECT_TRUE(console().UntoldDeleteFailures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FolderStaysTest,
    ::testing::Values(StaysCase{"Delete", "", {"Delete"}}, StaysCase{"Shred", "", {"Shred"}},
                      // Given to an earlier disk of the drop; the folder still
                      // holds items afterwards, which the erase says at once.
                      StaysCase{"EraseDisk", "Erase Disk", {"Erase", "OK"}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// A volume's own Trash: emptied or shredded with its records, past an item
// that cannot go, and nothing of another trash or outside it touched.

struct DiskTrashCase {
    const char* label;
    bool shred;
    bool givenTheTrashFolder;   // else the volume
};

class DiskTrashTest : public DeleteTest, public ::testing::WithParamInterface<DiskTrashCase> {};

TEST_P(DiskTrashTest, OnlyThatTrashGoesWithItsRecordsPastALockedItem)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string outside = makeFile(work + "/outside", "outside");
    const std::string homeItem = makeFile(work + "/home waste", "home");
    const std::string plain = makeFile(volume.mountPoint() + "/plain", std::string(3000, 'p'));
    const DataWitness witness(plain);
    const std::string folder = volume.mountPoint() + "/folder";
    makeFile(folder + "/inner", "inner");
    const std::string outward = volume.mountPoint() + "/outward";
    ASSERT_EQ(::symlink(outside.c_str(), outward.c_str()), 0);
    const std::string locked = makeFile(volume.mountPoint() + "/locked", "locked");
    ASSERT_EQ(run("trash-put " + quote(plain) + " " + quote(folder) + " " + quote(outward) + " " + quote(locked) +
                  " " + quote(homeItem))
                  .status,
              0);
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    ASSERT_EQ(namesIn(trash + "/files").size(), 4u);
    const Immutable immutable(trash + "/files/locked");
    ASSERT_TRUE(immutable.set());
    // The shred tells what stayed when it ends; emptying leaves that to its caller.
    DialogAnswerer answers(GetParam().shred ? std::vector<std::string>{"OK"} : std::vector<std::string>{});

    const FolderItem given(GetParam().givenTheTrashFolder ? trash + "/files" : volume.mountPoint());
    if (GetParam().shred)
        console().ShredDiskTrash(given);
    else
        console().DeleteDiskTrash(given);

    EXPECT_EQ(namesIn(trash + "/files"), std::vector<std::string>{"locked"});
    EXPECT_EQ(namesIn(trash + "/info"), std::vector<std::string>{"locked.trashinfo"});
    EXPECT_EQ(namesIn(home.homeTrash() + "/files"), std::vector<std::string>{"home waste"});
    EXPECT_EQ(readFile(outside), "outside");
    if (GetParam().shred)
        EXPECT_TRUE(allPattern(readFile(witness), 3000));
    else
        EXPECT_EQ(readFile(witness), std::string(3000, 'p'));
    EXPECT_EQ(notedPaths(), std::vector<std::string>{trash + "/files/locked"});
    EXPECT_EQ(answers.seen().size(), GetParam().shred ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, DiskTrashTest,
                         ::testing::Values(DiskTrashCase{"EmptyGivenTheVolume", false, false},
                                           DiskTrashCase{"EmptyGivenTheTrashFolder", false, true},
                                           DiskTrashCase{"ShredGivenTheVolume", true, false},
                                           DiskTrashCase{"ShredGivenTheTrashFolder", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Disks.

struct EraseCase {
    const char* label;
    bool nestedMount;
};

class EraseDiskTest : public DeleteTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseDiskTest, WholeContentGoesAndNothingOutsideIt)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16, "ext4", "", "ERASE ME");
    LoopVolume other(16, "ext4", "", "OTHER");
    const std::string outside = makeFile(work + "/outside folder/file", "outside");
    const std::string otherFile = makeFile(other.mountPoint() + "/other file", "other");
    makeFile(volume.mountPoint() + "/file", "file");
    makeFile(volume.mountPoint() + "/folder/sub/deep", "deep");
    ASSERT_EQ(::symlink((work + "/outside folder").c_str(), (volume.mountPoint() + "/outward").c_str()), 0);
    std::unique_ptr<BindMount> nested;
    std::vector<std::string> captions = {"Erase Disk", "Erase"};
    if (GetParam().nestedMount) {
        nested = std::make_unique<BindMount>(other.mountPoint(), volume.mountPoint() + "/held/mnt");
        ASSERT_TRUE(nested->mounted());
        captions.push_back("OK");   // some items stayed
        captions.push_back("OK");   // the closing message names them
    }
    DialogAnswerer answers(captions);

    console().DeleteDroppedItem(FolderItem(volume.mountPoint()));
    console().TellDeleteFailures();

    ASSERT_EQ(answers.seen().size(), captions.size());
    EXPECT_EQ(answers.seen()[0].buttons, "D:Cancel|Erase Disk|Wipe Free Space|Shred Trash|Empty Trash");
    EXPECT_EQ(answers.seen()[0].message, "Are you sure you wish to delete the selected items?");
    EXPECT_EQ(answers.seen()[1].title, "Warning!");
    EXPECT_EQ(answers.seen()[1].buttons, "D:C:Cancel|Erase");
    EXPECT_EQ(answers.seen()[1].message,
              "Are you sure you wish to erase the volume ERASE ME ?  This action cannot be undone.");
    EXPECT_TRUE(isMounted(volume.mountPoint()));
    EXPECT_EQ(readFile(outside), "outside");
    EXPECT_EQ(readFile(otherFile), "other");
    if (GetParam().nestedMount) {
        EXPECT_EQ(namesIn(volume.mountPoint()), std::vector<std::string>{"held"});
        EXPECT_EQ(answers.seen()[2].message, "Some items are locked or busy and could not be deleted.");
        EXPECT_TRUE(contains(answers.seen()[3].message, volume.mountPoint() + "/held/mnt"));
        EXPECT_EQ(notedPaths(), std::vector<std::string>{volume.mountPoint() + "/held/mnt"});
    } else {
        EXPECT_TRUE(namesIn(volume.mountPoint()).empty());
        EXPECT_TRUE(Failures::Notes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, EraseDiskTest,
                         ::testing::Values(EraseCase{"Plain", false}, EraseCase{"WithAVolumeMountedInside", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Cancel answers for every item of its launch, so a drop of many asks once;
// a launch handed over afterwards asks afresh.
TEST_F(DeleteTest, CancelHoldsForTheWholeLaunchAndTheNextAsksAfresh)
{
    const std::string a = makeFile(work + "/a", "a");
    const std::string b = makeFile(work + "/b", "b");
    const std::string c = makeFile(work + "/c", "c");
    {
        DialogAnswerer answers({"Cancel"});
        console().DeleteDroppedItem(FolderItem(a));
        console().DeleteDroppedItem(FolderItem(b));
        EXPECT_EQ(answers.seen().size(), 1u);
    }
    app->BeginHandedOverLaunch({true, false, false, false});
    {
        DialogAnswerer answers({"Delete"});
        console().DeleteDroppedItem(FolderItem(c));
        EXPECT_EQ(answers.seen().size(), 1u);
    }
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_FALSE(exists(c));
    EXPECT_TRUE(Failures::Notes().empty());
}

TEST_F(DeleteTest, EraseWarningCancelledLeavesTheDisk)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    const std::string file = makeFile(volume.mountPoint() + "/file", "file");
    DialogAnswerer answers({"Erase Disk", "Cancel"});

    console().DeleteDroppedItem(FolderItem(volume.mountPoint()));

    EXPECT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(readFile(file), "file");
    EXPECT_TRUE(Failures::Notes().empty());
}

// A remembered answer is applied to every later item whatever its kind: an
// item of the other kind is left alone, noted, and named by the closing
// message.
struct MixedCase {
    const char* label;
    const char* answer;
    bool diskFirst;   // the disk is the drop's first item, else the file
    bool diskLeft;    // the disk is the item left alone, else the file
};

class MixedDropTest : public DeleteTest, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(MixedDropTest, ItemOfTheOtherKindIsLeftAloneAndNamed)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const MixedCase& c = GetParam();
    LoopVolume volume;
    const std::string onVolume = makeFile(volume.mountPoint() + "/kept", "kept");
    const std::string trashed = makeFile(volume.mountPoint() + "/trashed", "trashed");
    ASSERT_EQ(run("trash-put " + quote(trashed)).status, 0);
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid()) + "/files";
    const std::string file = makeFile(work + "/file", "file");
    DialogAnswerer answers({c.answer, "OK"});

    for (const std::string& item : c.diskFirst ? std::vector<std::string>{volume.mountPoint(), file}
                                               : std::vector<std::string>{file, volume.mountPoint()})
        console().DeleteDroppedItem(FolderItem(item));
    console().TellDeleteFailures();

    const std::string left = c.diskLeft ? volume.mountPoint() : file;
    EXPECT_EQ(readFile(onVolume), "kept");
    EXPECT_TRUE(isMounted(volume.mountPoint()));
    EXPECT_EQ(exists(file), c.diskLeft ? false : true);
    EXPECT_EQ(namesIn(volumeTrash).empty(), !c.diskLeft) << "the disk's trash";
    EXPECT_EQ(notedPaths(), std::vector<std::string>{left});
    ASSERT_EQ(answers.seen().size(), 2u) << "no closing message";
    EXPECT_TRUE(contains(answers.seen()[1].message, left)) << answers.seen()[1].message;
    EXPECT_TRUE(contains(answers.seen()[1].message, std::string("\"") + c.answer + "\""))
        << answers.seen()[1].message;
}

INSTANTIATE_TEST_SUITE_P(Answers, MixedDropTest,
                         ::testing::Values(MixedCase{"DeleteLeavesTheDisk", "Delete", false, true},
                                           MixedCase{"EmptyTrashLeavesTheFile", "Empty Trash", true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A running program can be deleted here though it is busy: it goes, and
// nothing says it could not.
TEST_F(DeleteTest, RunningProgramIsDeletedWithoutTheBusyMessage)
{
    const std::string program = work + "/running program";
    ASSERT_EQ(run("mkdir -p " + quote(work) + " && cp /bin/sleep " + quote(program)).status, 0);
    const std::string pid = run(quote(program) + " 30 >/dev/null 2>&1 & echo $!").output;
    struct Stop {
        std::string pid;
        ~Stop() { run("kill " + pid + " 2>/dev/null"); }
    } stop{pid};
    ASSERT_TRUE(waitForProcessLink(std::stoi(pid), "exe", program));
    DialogAnswerer answers({"Delete"});

    console().DeleteDroppedItem(FolderItem(program));

    EXPECT_EQ(answers.seen().size(), 1u) << "a second message came: " << answers.seen().back().message;
    EXPECT_FALSE(exists(program));
    EXPECT_TRUE(Failures::Notes().empty());
}

TEST_F(DeleteTest, LockedDiskIsEjectedWithoutAQuestion)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume;
    makeFile(volume.mountPoint() + "/file");
    ASSERT_EQ(run("mount -o remount,ro " + quote(volume.mountPoint())).status, 0);
    DialogAnswerer answers;

    console().DeleteDroppedItem(FolderItem(volume.mountPoint()));

    EXPECT_TRUE(answers.seen().empty());
    EXPECT_FALSE(isMounted(volume.mountPoint()));
    EXPECT_EQ(console().OptionAnswer, "");
    EXPECT_TRUE(Failures::Notes().empty());
}

TEST_F(DeleteTest, StartupVolumeIsInUseAndStaysMounted)
{
    const FolderItem startup = Volume(0);
    ASSERT_FALSE(startup.IsNone());
    DialogAnswerer answers({"OK"});

    console().DeleteDroppedItem(startup);

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message,
              "The operation could not be completed because the disk \"" + startup.Name() + "\" is in use.");
    EXPECT_TRUE(isMounted(startup.PosixPath()));
    EXPECT_EQ(notedPaths(), std::vector<std::string>{startup.PosixPath()});
    // Told at once, so the closing message does not name it again.
    EXPECT_TRUE(console().UntoldDeleteFailures.empty());
}

// An answer an earlier item left does not reach the volume that holds the
// home folder: it gets the "in use" message as if it had been asked about.
class StartupVolumeRememberedTest : public DeleteTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartupVolumeRememberedTest, RememberedAnswerDoesNotReachIt)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // A home of its own on a loop volume: that volume is the start-up one
    // here, and nothing else is at stake if the guard fails.
    LoopVolume volume;
    const std::string onVolume = makeFile(volume.mountPoint() + "/kept", "kept");
    const std::string trashed = makeFile(volume.mountPoint() + "/trashed", "trashed");
    ASSERT_EQ(run("trash-put " + quote(trashed)).status, 0);
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid()) + "/files";
    run("mkdir -p " + quote(volume.mountPoint() + "/home"));
    const ScopedEnvironment homeOnTheVolume("HOME", (volume.mountPoint() + "/home").c_str());
    ASSERT_EQ(Volume(0).PosixPath(), volume.mountPoint());
    // Answers that would act: only "OK", "No" and "Cancel" are pressed.
    DialogAnswerer answers(DialogAnswerer::PressFirstOf{{"OK", "No", "Cancel"}});
    console().OptionAnswer = GetParam();

    console().DeleteDroppedItem(FolderItem(volume.mountPoint()));

    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, "The operation could not be completed because the disk \"" +
                                             FolderItem(volume.mountPoint()).Name() + "\" is in use.");
    EXPECT_EQ(readFile(onVolume), "kept");
    EXPECT_EQ(namesIn(volumeTrash), std::vector<std::string>{"trashed"});
    EXPECT_TRUE(isMounted(volume.mountPoint()));
    EXPECT_EQ(notedPaths(), std::vector<std::string>{volume.mountPoint()});
}

INSTANTIATE_TEST_SUITE_P(Answers, StartupVolumeRememberedTest,
                         ::testing::Values("Erase Disk", "Force Delete", "Empty Trash"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// ---------------------------------------------------------------------------
// Storage that may keep old copies of overwritten blocks: the user hears of
// it once, before the first overwrite, and decides.

struct StorageCase {
    const char* label;
    const char* fileSystem;
    int sizeMiB;
    const char* notice;   // the answer to the notice; nullptr: no notice expected
    bool shredded;
};

class StorageNoticeTest : public DeleteTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(StorageNoticeTest, OnceBeforeTheFirstOverwriteAndOnlyWhereItMatters)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const StorageCase& c = GetParam();
    LoopVolume volume(c.sizeMiB, c.fileSystem);
    const std::string a = makeFile(volume.mountPoint() + "/a", std::string(5000, 'a'));
    const std::string b = makeFile(volume.mountPoint() + "/b", std::string(5000, 'b'));
    std::vector<std::string> captions = {"Shred"};
    if (c.notice)
        captions.push_back(c.notice);
    DialogAnswerer answers(captions);

    console().DeleteDroppedItem(FolderItem(a));
    console().DeleteDroppedItem(FolderItem(b));

    ASSERT_EQ(answers.seen().size(), captions.size());
    if (c.notice) {
        const SeenDialog& notice = answers.seen()[1];
        EXPECT_TRUE(contains(notice.message, "btrfs is a copy-on-write file system")) << notice.message;
        EXPECT_TRUE(contains(notice.message, "Do you wish to go on?")) << notice.message;
        EXPECT_EQ(notice.buttons, "D:C:Stop|Go On");
    }
    EXPECT_EQ(exists(a), !c.shredded);
    EXPECT_EQ(exists(b), !c.shredded);
    // Stopping is the user's choice, not a failure.
    EXPECT_TRUE(Failures::Notes().empty());
}

INSTANTIATE_TEST_SUITE_P(FileSystems, StorageNoticeTest,
                         ::testing::Values(StorageCase{"Ext4", "ext4", 16, nullptr, true},
                                           StorageCase{"BtrfsGoOn", "btrfs", 128, "Go On", true},
                                           StorageCase{"BtrfsStop", "btrfs", 128, "Stop", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeleteTest, FreeSpaceWipeOnBtrfsHearsTheNoticeToo)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(128, "btrfs");
    DialogAnswerer answers({"Wipe Free Space", "Stop"});

    console().DeleteDroppedItem(FolderItem(volume.mountPoint()));

    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_TRUE(contains(answers.seen()[1].message, "Wiping the free space of")) << answers.seen()[1].message;
    // Stopped before anything was written: no filler on the volume.
    for (const std::string& name : namesIn(volume.mountPoint()))
        EXPECT_NE(name.rfind("QL", 0), 0u) << name;
}

} // namespace
