// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash: directories, membership and moves, checked on disk
// and through trash-cli, which reads what other freedesktop tools read.
#include "platform/FolderItem.h"
#include "platform/Placement.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::test::FailingWritebackVolume;
using quillon::test::LoopVolume;
using quillon::test::TempDir;
using quillon::test::TempHome;
using quillon::test::namesIn;
using quillon::test::quote;
using quillon::test::readFile;
using quillon::test::run;
using quillon::test::writeFile;

namespace {

// The user's numeric id as text. The tests build the per-user volume trash names ".Trash-UID" and
// ".Trash/UID" from it.
const std::string kUid = std::to_string(::getuid());

// The records of a drop's items written ahead, under a placement of their own.
void prepare(const std::vector<FolderItem>& items, TrashRecordsAhead& ahead)
{
    // A fresh Placement per call, so the records are planned against the folders and mounts as
    // they stand at that moment. PrepareTrashRecords fills `ahead`, which the later moveAhead
    // calls of the same test use.
    Placement placement;
    PrepareTrashRecords(items, placement, ahead);
}

// One item moved as a drop moves it, placed as the system is now.
Status moveAhead(const FolderItem& item, TrashRecordsAhead& ahead)
{
    // Each item gets a Placement of its own, made just before its move, yet still moves under the
    // records already prepared in `ahead`.
    Placement placement;
    return MoveToTrash(item, placement, ahead);
}

// GLib remembers HOME and XDG_DATA_HOME the first time it is asked. This
// process pins them to one home of its own, so a test chooses its home: that
// one, which GLib also knows, or a fresh TempHome, of which GLib knows
// nothing. The move must not depend on GLib's view: every item goes the
// same road either way.
class PinnedHome : public ::testing::Environment {
public:
    // Points HOME and XDG_DATA_HOME at a new temporary folder and asks GLib for both, so GLib
    // takes these first answers. Then the environment is put back, while GLib keeps answering with
    // the pinned folder. The two ASSERTs check that GLib really read the pinned values.
    void SetUp() override
    {
        // Allocated here and freed in TearDown, so the pinned home outlives every test of the run.
        s_dir = new TempDir;
        s_dataHome = s_dir->path() + "/.local/share";
        run("mkdir -p " + quote(s_dataHome));
        const char* oldHome = std::getenv("HOME");
        const char* oldData = std::getenv("XDG_DATA_HOME");
        // An unset HOME is saved as "" and later set to "". XDG_DATA_HOME keeps track of whether
        // it existed, so it can be unset again.
        const std::string savedHome = oldHome ? oldHome : "";
        const bool hadData = oldData != nullptr;
        const std::string savedData = hadData ? oldData : "";
        ::setenv("HOME", s_dir->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", s_dataHome.c_str(), 1);
        // These are the process's first questions to GLib about the home and data folders, which
        // is what fixes GLib's view for the rest of the run.
        ASSERT_EQ(std::string(g_get_home_dir()), s_dir->path());
        ASSERT_EQ(std::string(g_get_user_data_dir()), s_dataHome);
        ::setenv("HOME", savedHome.c_str(), 1);
        if (hadData)
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // Deletes the TempDir made in SetUp once every test has run.
    void TearDown() override { delete s_dir; }

    // Read by HomeFor (GLibsHome road), which points the environment back at the very folder GLib
    // pinned.
    static TempDir* s_dir;
    static std::string s_dataHome;
};
TempDir* PinnedHome::s_dir = nullptr;
std::string PinnedHome::s_dataHome;
// Registering from a namespace-scope initializer makes gtest run SetUp before any test. The
// pointer is kept only so that the call happens.
const auto* const kPinnedHome = ::testing::AddGlobalTestEnvironment(new PinnedHome);

// GLibsHome: the environment names the home GLib already pinned. FreshHome: the environment names
// a TempHome that GLib has never seen.
enum class Road { GLibsHome, FreshHome };

// A home for one test, with an empty Trash.
class HomeFor {
public:
    // FreshHome takes its home and trash path from a TempHome. GLibsHome saves HOME and
    // XDG_DATA_HOME, points them at the pinned folder, and removes any Trash left there, so each
    // test starts with none.
    explicit HomeFor(Road road)
    {
        if (road == Road::FreshHome) {
            m_temp = std::make_unique<TempHome>();
            m_trash = m_temp->homeTrash();
            return;
        }
        // A variable that was unset is saved as "", and the destructor sets it back to "".
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? value : "");
        }
        ::setenv("HOME", PinnedHome::s_dir->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", PinnedHome::s_dataHome.c_str(), 1);
        m_trash = PinnedHome::s_dataHome + "/Trash";
        run("rm -rf " + quote(m_trash));
    }
    // On the FreshHome road it returns at once and leaves the cleanup to m_temp's own destructor.
    // On GLibsHome it removes the Trash made in the pinned home, then restores the two variables.
    ~HomeFor()
    {
        if (m_temp)
            return;
        run("rm -rf " + quote(m_trash));
        for (const auto& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    const std::string& trash() const { return m_trash; }

private:
    // Set only on the FreshHome road. Whether it is null tells the destructor which road was
    // taken.
    std::unique_ptr<TempHome> m_temp;
    // Name and value pairs of HOME and XDG_DATA_HOME as they were before a GLibsHome test.
    std::vector<std::pair<std::string, std::string>> m_saved;
    // The Trash folder the current road's home uses: "<data home>/Trash".
    std::string m_trash;
};

// Gives the text used in parameterized test names and in PrintTo.
std::string roadName(Road road)
{
    return road == Road::GLibsHome ? "GLibsHome" : "FreshHome";
}

// gtest finds this overload by argument-dependent lookup when it prints a Road in a failure
// message.
void PrintTo(Road road, std::ostream* out)
{
    *out << roadName(road);
}

// realpath with a null buffer allocates the result, which must be freed with std::free. If the
// path cannot be resolved (for example, it no longer exists), the input comes back unchanged. The
// expected recorded paths are built from this resolved form.
std::string canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved ? resolved : path;
    std::free(resolved);
    return result;
}

// The Path= line of a .trashinfo, unescaped to bytes.
std::string recordedPath(const std::string& infoFile)
{
    // Searching for "\nPath=" means the key must begin a line below the "[Trash Info]" header.
    const std::string info = readFile(infoFile);
    const std::size_t start = info.find("\nPath=");
    if (start == std::string::npos)
        return "(no Path line)";
    // If the Path line is the last line and has no newline, end is npos. The substr length then
    // overshoots and is clamped to the rest of the text.
    const std::size_t end = info.find('\n', start + 1);
    // Offset 6 skips "\nPath=". For example, in "[Trash Info]\nPath=/a%20b\n…" start is 12, the
    // value is read from 18, and "/a%20b" unescapes to "/a b".
    const std::string escaped = info.substr(start + 6, end - start - 6);
    // g_uri_unescape_string returns NULL on a malformed %-escape. The sentinel strings below then
    // show up in the failing EXPECT's output.
    char* bytes = g_uri_unescape_string(escaped.c_str(), nullptr);
    std::string result = bytes ? bytes : "(bad escape)";
    g_free(bytes);
    return result;
}

// trash-list prints each entry as "date time path"; bytes that are not
// UTF-8 come out as U+FFFD.
std::string asListed(const std::string& path)
{
    std::string shown;
    // The explicit length keeps the whole byte string. Bytes that are not valid UTF-8 are replaced
    // with U+FFFD, matching what trash-list prints.
    gchar* valid = g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size()));
    shown = valid;
    g_free(valid);
    return shown;
}

// The leading space and trailing newline make the path match only as the whole last field of an
// entry, not as the tail of a longer path.
bool trashListShows(const std::string& path)
{
    const std::string listing = run("trash-list").output;
    return listing.find(" " + asListed(path) + "\n") != std::string::npos;
}

// With no '/', rfind returns npos, npos + 1 wraps to 0, and the whole string comes back.
std::string lastComponent(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The children as the program lists them (FolderItem), in its order.
std::vector<std::string> childNames(const std::string& folder)
{
    // The order is FolderItem's own. Comparisons with vectors of several names depend on it.
    std::vector<std::string> names;
    for (const auto& child : FolderItem(folder).Children())
        names.push_back(child.Name());
    return names;
}

// label names the test case. bytes is the actual file name, which may contain bytes a test name
// cannot hold.
struct Name {
    const char* label;
    std::string bytes;
};

void PrintTo(const Name& name, std::ostream* out)
{
    *out << name.label;
}

// Names that a shell expands or must quote, characters the Path= escaping has to encode (%, #, ?,
// newline), and bytes that are not valid UTF-8.
const Name kAwkwardNames[] = {
    {"space", "two words.txt"},
    {"apostrophe", "it's"},
    {"double_quote", "say \"hi\""},
    {"dollar", "$HOME"},
    {"backquote", "`id`"},
    {"star", "*"},
    {"percent", "100% sure"},
    {"newline", "line one\nline two"},
    {"invalid_utf8", std::string("bad\xff\xfe name")},
    {"hash_question", "#1?"},
};

// Runs each test on both roads, so the move is shown to act the same whether or not GLib knows the
// home.
class TrashRoad : public ::testing::TestWithParam<Road> {};

// Every awkward name crossed with both roads.
class AwkwardNameToTrash : public ::testing::TestWithParam<std::tuple<Road, Name>> {};

TEST_P(AwkwardNameToTrash, HomeTrashKeepsTheOriginalPath)
{
    // The original path is built from the resolved folder, while MoveToTrash is given the
    // unresolved one. The record must hold the resolved path.
    const auto& [road, name] = GetParam();
    HomeFor home(road);
    TempDir dir;
    const std::string original = canonical(dir.path()) + "/" + name.bytes;
    writeFile(original, "kept");

    // In an empty trash the item keeps its own name in files/, and its record is NAME.trashinfo.
    const Status moved = MoveToTrash(FolderItem(dir / name.bytes));
    ASSERT_TRUE(moved.isOk()) << moved.message();
    EXPECT_FALSE(FolderItem(original).Exists());
    EXPECT_EQ(readFile(home.trash() + "/files/" + name.bytes), "kept");
    EXPECT_EQ(recordedPath(home.trash() + "/info/" + name.bytes + ".trashinfo"), original);
    EXPECT_TRUE(trashListShows(original)) << run("trash-list").output;
}

INSTANTIATE_TEST_SUITE_P(
    Names, AwkwardNameToTrash,
    ::testing::Combine(::testing::Values(Road::GLibsHome, Road::FreshHome), ::testing::ValuesIn(kAwkwardNames)),
    [](const auto& info) {
        // Test names use the label, because the raw bytes contain characters gtest does not allow
        // in a name.
        return roadName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
    });

TEST_P(TrashRoad, TrashRestoreBringsItBack)
{
    HomeFor home(GetParam());
    TempDir dir;
    writeFile(dir / "it's a $file", "kept");
    ASSERT_TRUE(MoveToTrash(FolderItem(dir / "it's a $file")).isOk());
    ASSERT_FALSE(FolderItem(dir / "it's a $file").Exists());

    // trash-restore, run in the item's old folder, offers the items trashed from there and reads
    // the choice from stdin. "0" picks the only one.
    const auto restored = run("cd " + quote(dir.path()) + " && echo 0 | trash-restore");
    EXPECT_EQ(readFile(dir / "it's a $file"), "kept") << restored.output;
    // Both files/ and info/ being empty shows that trash-restore read the record and took it back
    // along with the item.
    EXPECT_EQ(FolderItem(home.trash() + "/files").Count(), 0);
    EXPECT_EQ(FolderItem(home.trash() + "/info").Count(), 0);
}

TEST_P(TrashRoad, VolumeItemGoesToTheVolumesOwnTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    const std::string top = volume.mountPoint();
    ::mkdir((top + "/sub dir").c_str(), 0755);
    writeFile(top + "/sub dir/a b", "on the volume");

    // An item on a volume other than the home's goes to a trash at that volume's top, not to the
    // home trash.
    const Status moved = MoveToTrash(FolderItem(top + "/sub dir/a b"));
    ASSERT_TRUE(moved.isOk()) << moved.message();
    // With no shared .Trash at the top, the per-user trash is .Trash-UID.
    const std::string trash = top + "/.Trash-" + kUid;
    EXPECT_EQ(readFile(trash + "/files/a b"), "on the volume");
    // Volume trashes record the path below the volume's top.
    EXPECT_EQ(recordedPath(trash + "/info/a b.trashinfo"), "sub dir/a b");
    EXPECT_FALSE(FolderItem(home.trash() + "/files/a b").Exists());
    EXPECT_TRUE(trashListShows(top + "/sub dir/a b")) << run("trash-list").output;
    struct stat st {};
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    // Masking with 07777 also covers the setuid, setgid and sticky bits, so the folder must be
    // exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A folder "here" holding "first", and a folder "there" on a loop volume
// holding "second"; "here" can be swapped for a link to "there".
struct HereAndThere {
    TempDir dir;
    LoopVolume volume;
    // Members are initialized in declaration order, so `top` can read `volume`, which is declared
    // before it.
    std::string top = volume.mountPoint();
    HereAndThere()
    {
        ::mkdir((dir / "here").c_str(), 0755);
        ::mkdir((top + "/there").c_str(), 0755);
        writeFile(dir / "here/first", "1");
        writeFile(top + "/there/second", "2");
    }
    bool swapHereForALinkThere()
    {
        // rmdir succeeds only on an empty folder, so "first" must already have left "here" before
        // the swap. Afterwards dir/here/second reaches the loop volume through the link.
        return ::rmdir((dir / "here").c_str()) == 0 && ::symlink((top + "/there").c_str(), (dir / "here").c_str()) == 0;
    }
};

// What one placement worked out (the folders above an item, the mounts, the
// trash) holds while it lives and is never taken for the truth by the next
// one: a folder swapped for a link to another volume, and a volume mounted
// where there was none, are seen by a placement made afterwards.
TEST_P(TrashRoad, EachPlacementSeesTheFoldersAndMountsAsTheyWereWhenItLooked)
{
    // The first placement sees "here" on the TempDir's file system and uses the home trash. A
    // placement made after the swap resolves to the loop volume and uses its trash, with the path
    // recorded relative to the volume's top.
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    HereAndThere places;
    const TempDir& dir = places.dir;
    const std::string& top = places.top;
    {
        Placement first;
        ASSERT_TRUE(MoveToTrash(FolderItem(dir / "here/first"), first).isOk());
        EXPECT_EQ(readFile(home.trash() + "/files/first"), "1");
    }
    ASSERT_TRUE(places.swapHereForALinkThere());
    {
        Placement next;
        const Status moved = MoveToTrash(FolderItem(dir / "here/second"), next);
        ASSERT_TRUE(moved.isOk()) << moved.message();
    }
    EXPECT_EQ(readFile(top + "/.Trash-" + kUid + "/files/second"), "2");
    EXPECT_EQ(recordedPath(top + "/.Trash-" + kUid + "/info/second.trashinfo"), "there/second");

    // A volume mounted on a folder between two placements.
    ASSERT_EQ(::unlink((dir / "here").c_str()), 0);
    ::mkdir((dir / "here").c_str(), 0755);
    writeFile(dir / "here/third", "3");
    // Made before the bind mount, so its mount table does not yet have "here" as a mount point.
    Placement before;
    EXPECT_NE(MountPointOf(FolderItem(dir / "here/third"), before).PosixPath(), canonical(dir / "here"));
    LoopVolume over;
    // Binds another loop volume's top onto "here", which makes "here" a mount point from now on.
    ASSERT_EQ(run("mount --bind " + quote(over.mountPoint()) + " " + quote(dir / "here")).status, 0);
    writeFile(dir / "here/fourth", "4");
    {
        Placement after;
        EXPECT_EQ(MountPointOf(FolderItem(dir / "here/fourth"), after).PosixPath(), canonical(dir / "here"));
    }
    // The one made before keeps the table it read.
    EXPECT_NE(MountPointOf(FolderItem(dir / "here/fourth"), before).PosixPath(), canonical(dir / "here"));
    // A call given no placement looks now.
    EXPECT_EQ(MountPointOf(FolderItem(dir / "here/fourth")).PosixPath(), canonical(dir / "here"));
    (void)run("umount " + quote(dir / "here"));
}

// A drop places its items under one placement. Made afresh in the middle
// (as before a question, which may wait long), it lets the items after that
// see the folders as they are by then.
TEST_P(TrashRoad, APlacementMadeAfreshInTheMiddleOfADropSeesTheFoldersAsTheyAreNow)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    HereAndThere places;
    const TempDir& dir = places.dir;
    const std::string& top = places.top;
    // One placement shared by a drop's moves.
    Placement drop;
    ASSERT_TRUE(MoveToTrash(FolderItem(dir / "here/first"), drop).isOk());
    // Replacing it mid-drop discards what it had worked out. The next move looks afresh and sees
    // the link made just below.
    drop = Placement();
    ASSERT_TRUE(places.swapHereForALinkThere());
    const Status moved = MoveToTrash(FolderItem(dir / "here/second"), drop);
    ASSERT_TRUE(moved.isOk()) << moved.message();
    EXPECT_EQ(readFile(home.trash() + "/files/first"), "1");
    EXPECT_EQ(readFile(top + "/.Trash-" + kUid + "/files/second"), "2");
    EXPECT_EQ(recordedPath(top + "/.Trash-" + kUid + "/info/second.trashinfo"), "there/second");
}

TEST_P(TrashRoad, SharedVolumeTrashIsUsedWhenValid)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    const std::string top = volume.mountPoint();
    // mkdir's mode is reduced by the umask, so the chmod below sets the sticky, world-writable
    // mode exactly.
    ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 01777), 0);
    ::chmod((top + "/.Trash").c_str(), 01777);
    writeFile(top + "/file", "x");
    // A valid shared .Trash takes the item into a subfolder named by the uid, and no .Trash-UID is
    // made.
    ASSERT_TRUE(MoveToTrash(FolderItem(top + "/file")).isOk());
    EXPECT_EQ(readFile(top + "/.Trash/" + kUid + "/files/file"), "x");
    EXPECT_EQ(recordedPath(top + "/.Trash/" + kUid + "/info/file.trashinfo"), "file");
    EXPECT_FALSE(FolderItem(top + "/.Trash-" + kUid).Exists());
}

TEST_P(TrashRoad, LinkIsTrashedAsTheLink)
{
    HomeFor home(GetParam());
    TempDir dir;
    ::mkdir((dir / "folder").c_str(), 0755);
    writeFile(dir / "folder/inside", "inside");
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "alias").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

    // Both a link to a folder and a link to nothing can be trashed, which shows the move acts on
    // the link itself and does not follow it.
    ASSERT_TRUE(MoveToTrash(FolderItem(dir / "alias")).isOk());
    ASSERT_TRUE(MoveToTrash(FolderItem(dir / "dangling")).isOk());
    EXPECT_TRUE(FolderItem(home.trash() + "/files/alias").IsSymlink());
    EXPECT_TRUE(FolderItem(home.trash() + "/files/dangling").IsSymlink());
    EXPECT_EQ(readFile(dir / "folder/inside"), "inside");
    // Only the target folder remains, with its content untouched.
    EXPECT_EQ(childNames(dir.path()), std::vector<std::string>{"folder"});
}

TEST_P(TrashRoad, SameNameTwiceKeepsBoth)
{
    HomeFor home(GetParam());
    TempDir dir;
    // Three items all named report.txt, each holding the name of its folder, moved one after
    // another into the same trash.
    for (const std::string folder : {"one", "two", "three"}) {
        ::mkdir((dir / folder).c_str(), 0755);
        writeFile(dir / folder + "/report.txt", folder);
        ASSERT_TRUE(MoveToTrash(FolderItem(dir / folder + "/report.txt")).isOk()) << folder;
    }
    // Three entries in files/ mean that no item replaced another with the same name.
    const auto files = childNames(home.trash() + "/files");
    ASSERT_EQ(files.size(), 3u);
    for (const auto& name : files) {
        const std::string original = recordedPath(home.trash() + "/info/" + name + ".trashinfo");
        EXPECT_EQ(readFile(original.substr(0, original.rfind('/')) + "/report.txt"), "")
            << "the item is in the Trash, not at " << original;
        // The trashed file's content is its folder's name, so "dir/<content>/report.txt" rebuilds
        // the path its record must hold.
        EXPECT_EQ(canonical(dir.path()) + "/" + readFile(home.trash() + "/files/" + name) + "/report.txt",
                  original);
        EXPECT_TRUE(trashListShows(original));
    }
}

TEST_P(TrashRoad, FailedMoveLeavesItemAndNoInfo)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    const std::string top = volume.mountPoint();
    ::mkdir((top + "/locked").c_str(), 0755);
    writeFile(top + "/locked/file", "x");
    // An immutable folder refuses to let entries be renamed out of it, so the move fails. chattr
    // needs the ext4 loop volume.
    ASSERT_EQ(run("chattr +i " + quote(top + "/locked")).status, 0);

    const Status failed = MoveToTrash(FolderItem(top + "/locked/file"));
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(readFile(top + "/locked/file"), "x");
    // After the failed move, the volume trash holds neither a record nor a file.
    EXPECT_EQ(FolderItem(top + "/.Trash-" + kUid + "/info").Count(), 0);
    EXPECT_EQ(FolderItem(top + "/.Trash-" + kUid + "/files").Count(), 0);
}

TEST_P(TrashRoad, NothingToTrashOnAReadOnlyVolume)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume(16, "ext4", "ro");
    // lost+found exists on the read-only volume, but no trash can be made there, so its move must
    // fail and leave it in place.
    const FolderItem item(volume.mountPoint() + "/lost+found");
    EXPECT_FALSE(MoveToTrash(item).isOk());
    EXPECT_TRUE(item.Exists());
    // An item that does not exist reports ENOENT.
    EXPECT_EQ(MoveToTrash(FolderItem(volume.mountPoint() + "/absent")).error, ENOENT);
}

TEST_P(TrashRoad, VolumeRootStaysWhereItIs)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    // A mount point and the root folder are refused with EBUSY.
    EXPECT_EQ(MoveToTrash(FolderItem(volume.mountPoint())).error, EBUSY);
    EXPECT_EQ(MoveToTrash(FolderItem("/")).error, EBUSY);
    // findmnt exiting with 0 shows the volume is still mounted.
    EXPECT_EQ(run("findmnt -n " + quote(volume.mountPoint())).status, 0);
    EXPECT_EQ(FolderItem(home.trash() + "/info").Count(), 0);
}

TEST_P(TrashRoad, TrashNeverGoesIntoItself)
{
    HomeFor home(GetParam());
    TempDir dir;
    writeFile(dir / "first", "x");
    ASSERT_TRUE(MoveToTrash(FolderItem(dir / "first")).isOk());
    // Cutting the last "/Trash" gives the data home that holds the trash. For example,
    // ".../.local/share/Trash" becomes ".../.local/share".
    const std::string dataHome = home.trash().substr(0, home.trash().rfind('/'));
    for (const std::string& path : {home.trash(), home.trash() + "/info", home.trash() + "/files",
                                    home.trash() + "/files/first", dataHome}) {
        // The trash, its two folders, a trashed item and the folder containing the trash are each
        // refused with EINVAL and stay in place.
        EXPECT_EQ(MoveToTrash(FolderItem(path)).error, EINVAL) << path;
        EXPECT_TRUE(FolderItem(path).Exists()) << path;
    }
    EXPECT_EQ(childNames(home.trash() + "/info"), std::vector<std::string>{"first.trashinfo"});
    EXPECT_EQ(childNames(home.trash() + "/files"), std::vector<std::string>{"first"});
}

TEST_P(TrashRoad, TwoLaunchesAtOnceKeepEveryItem)
{
    HomeFor home(GetParam());
    TempDir dir;
    // 40 items per launch. The failure count is reported as an exit status, so it must stay below
    // 256.
    constexpr int kEach = 40;
    for (const std::string launch : {"a", "b"})
        for (int i = 0; i < kEach; ++i) {
            ::mkdir((dir / launch + std::to_string(i)).c_str(), 0755);
            writeFile(dir / launch + std::to_string(i) + "/same.txt", launch + std::to_string(i));
        }
    std::vector<pid_t> launches;
    for (const std::string launch : {"a", "b"}) {
        // Each child inherits the test's environment and moves its own 40 items, all named
        // same.txt, at the same time as the other child.
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i)
                failures += MoveToTrash(FolderItem(dir / launch + std::to_string(i) + "/same.txt")).isOk() ? 0 : 1;
            ::_exit(failures);
        }
        launches.push_back(pid);
    }
    for (const pid_t pid : launches) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS is read only when WIFEXITED holds. A child killed by a signal fails the
        // check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed moves: " << WEXITSTATUS(status);
    }
    const auto records = childNames(home.trash() + "/info");
    ASSERT_EQ(records.size(), 2u * kEach);
    std::set<std::string> contents;
    for (const auto& record : records) {
        // Stripping ".trashinfo" (10 bytes) from a record's name gives the name of its item in
        // files/.
        const std::string trashName = record.substr(0, record.size() - std::string(".trashinfo").size());
        const std::string content = readFile(home.trash() + "/files/" + trashName);
        // Each file holds the name of its folder, such as "b17", so the record must point at
        // dir/b17/same.txt.
        EXPECT_EQ(recordedPath(home.trash() + "/info/" + record), canonical(dir / content) + "/same.txt");
        contents.insert(content);
    }
    // 80 distinct contents show that no concurrent move overwrote another item.
    EXPECT_EQ(contents.size(), 2u * kEach);
}

INSTANTIATE_TEST_SUITE_P(Roads, TrashRoad, ::testing::Values(Road::GLibsHome, Road::FreshHome),
                         [](const auto& info) { return roadName(info.param); });

TEST(TrashMove, FailedRenameInTheHomeTrashTakesTheInfoBack)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // A home on a loop volume, so that an immutable folder can refuse the move.
    LoopVolume volume;
    TempHome temp;
    const std::string home = volume.mountPoint() + "/home";
    ::mkdir(home.c_str(), 0755);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::mkdir((home + "/locked").c_str(), 0755);
    writeFile(home + "/locked/file", "x");
    ASSERT_EQ(run("chattr +i " + quote(home + "/locked")).status, 0);

    // The rename out of the immutable folder fails with EPERM after the record has been written.
    // The record must be taken back.
    EXPECT_EQ(MoveToTrash(FolderItem(home + "/locked/file")).error, EPERM);
    EXPECT_EQ(readFile(home + "/locked/file"), "x");
    EXPECT_EQ(FolderItem(home + "/.local/share/Trash/info").Count(), 0);
    // No volume trash is made either, because the item lies under the home and the home trash is
    // the one chosen.
    EXPECT_FALSE(FolderItem(volume.mountPoint() + "/.Trash-" + kUid).Exists());
}

TEST(TrashRecord, DeletionDateIsTheClocksLocalTime)
{
    TempHome home;
    TempDir dir;
    const char* oldZone = std::getenv("TZ");
    const std::string savedZone = oldZone ? oldZone : "";
    // 2021-03-04 05:06:07 UTC, recorded where clocks are nine and a half hours ahead.
    ::setenv("TZ", "<+0930>-9:30", 1);
    ::tzset();
    // 1614834367 is the instant in the comment above. Shifted by +9:30, it becomes 14:36:07 local
    // time.
    SetTrashClock([] { return std::chrono::system_clock::from_time_t(1614834367); });
    writeFile(dir / "dated", "");
    const Status moved = MoveToTrash(FolderItem(dir / "dated"));
    // The clock and zone are restored before the ASSERT below, so a failing ASSERT, which returns
    // at once, cannot leave them changed for later tests.
    SetTrashClock({});
    if (oldZone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(moved.isOk()) << moved.message();

    // The whole record is compared: the header, the Path line, and a DeletionDate in local time
    // with no zone suffix.
    EXPECT_EQ(readFile(home.homeTrash() + "/info/dated.trashinfo"),
              "[Trash Info]\nPath=" + canonical(dir.path()) + "/dated\nDeletionDate=2021-03-04T14:36:07\n");
    // trash-list shows the same date with a space in place of the 'T'.
    EXPECT_NE(run("trash-list").output.find("2021-03-04 14:36:07 " + canonical(dir.path()) + "/dated\n"),
              std::string::npos);
}

// One volume layout and the trash directory it must lead to.
struct VolumeTrashCase {
    const char* label;
    const char* setup;      // bash, run in the volume's top folder; UID is the user's id
    const char* expected;   // trash directory below the top, "" for none
};

// A sticky .Trash that is not a link gives .Trash/UID. A .Trash without the sticky bit, or a link
// at .Trash or at .Trash/UID, falls back to .Trash-UID. A .Trash-UID that is a link or a plain
// file means the volume has no trash at all.
const VolumeTrashCase kVolumeTrashCases[] = {
    {"fresh_volume", "true", ".Trash-UID"},
    {"sticky_shared_trash", "mkdir -m 1777 .Trash", ".Trash/UID"},
    {"shared_trash_not_sticky", "mkdir -m 0777 .Trash", ".Trash-UID"},
    {"shared_trash_is_a_link", "mkdir -m 1777 elsewhere && ln -s elsewhere .Trash", ".Trash-UID"},
    {"shared_user_trash_is_a_link", "mkdir -m 1777 .Trash elsewhere && ln -s ../elsewhere .Trash/UID",
     ".Trash-UID"},
    {"private_trash_is_a_link", "mkdir elsewhere && ln -s elsewhere .Trash-UID", ""},
    {"private_trash_is_a_file", "touch .Trash-UID", ""},
};

// Every "UID" is replaced. Each pass searches from the start again, which is enough because the
// digits put in never contain "UID". For example, ".Trash/UID" with uid 1000 becomes
// ".Trash/1000".
std::string withUid(std::string text)
{
    for (std::size_t at; (at = text.find("UID")) != std::string::npos;)
        text.replace(at, 3, kUid);
    return text;
}

void PrintTo(const VolumeTrashCase& c, std::ostream* out)
{
    *out << c.label;
}

class VolumeTrashRules : public ::testing::TestWithParam<VolumeTrashCase> {};

TEST_P(VolumeTrashRules, PickTheTrashDirectory)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    LoopVolume volume;
    const std::string top = volume.mountPoint();
    // The setup commands run with the volume's top as the working folder.
    ASSERT_EQ(run("cd " + quote(top) + " && " + withUid(GetParam().setup)).status, 0);
    const std::string expected = GetParam().expected;

    // true asks for the trash to be made if it is missing. The TrashDirectories tests show that
    // false only looks.
    const TrashDirectory trash = TrashDirectoryFor(FolderItem(top + "/lost+found"), true);
    if (expected.empty()) {
        EXPECT_TRUE(trash.top.IsNone()) << trash.top.PosixPath();
        EXPECT_TRUE(FolderItem(top).TrashFolder().IsNone());
        // "elsewhere" staying empty shows that nothing was made through the link.
        EXPECT_EQ(FolderItem(top + "/elsewhere").Count(), 0) << "nothing made through the link";
        return;
    }
    const std::string wanted = top + "/" + withUid(expected);
    EXPECT_EQ(trash.top.PosixPath(), wanted);
    EXPECT_EQ(trash.files.PosixPath(), wanted + "/files");
    EXPECT_EQ(trash.info.PosixPath(), wanted + "/info");
    EXPECT_EQ(FolderItem(top).TrashFolder().PosixPath(), wanted + "/files");
    // lstat does not follow links, so each of the three folders must be a real directory with mode
    // exactly 0700.
    for (const std::string folder : {"", "/files", "/info"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((wanted + folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeTrashRules, ::testing::ValuesIn(kVolumeTrashCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TrashDirectories, LookingDoesNotCreate)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    LoopVolume volume;
    // Looking with false finds no trash where none exists, on a volume and in a home alike.
    EXPECT_TRUE(TrashDirectoryFor(FolderItem(volume.mountPoint()), false).top.IsNone());
    EXPECT_TRUE(TrashDirectoryFor(FolderItem(home.path()), false).top.IsNone());
    // Looking made nothing: the volume still holds only lost+found, and the home trash does not
    // exist.
    EXPECT_EQ(childNames(volume.mountPoint()), std::vector<std::string>{"lost+found"});
    EXPECT_FALSE(FolderItem(home.homeTrash()).Exists());

    // Once it has been made with true, a plain look finds .Trash-UID.
    ASSERT_FALSE(TrashDirectoryFor(FolderItem(volume.mountPoint()), true).top.IsNone());
    EXPECT_EQ(TrashDirectoryFor(FolderItem(volume.mountPoint()), false).top.PosixPath(),
              volume.mountPoint() + "/.Trash-" + kUid);
}

TEST(TrashDirectories, HomeTrashAndReadOnlyVolume)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    TempDir dir;
    writeFile(dir / "file", "");
    // TrashFolder on an item in the home gives the home trash's files/. The next line shows that
    // info/ is made too.
    EXPECT_EQ(FolderItem(dir / "file").TrashFolder().PosixPath(), home.homeTrash() + "/files");
    EXPECT_TRUE(FolderItem(home.homeTrash() + "/info").Directory());

    LoopVolume readOnly(16, "ext4", "ro");
    // A read-only volume gets no trash, whether it is asked for or looked up.
    EXPECT_TRUE(TrashDirectoryFor(FolderItem(readOnly.mountPoint()), true).top.IsNone());
    EXPECT_TRUE(FolderItem(readOnly.mountPoint()).TrashFolder().IsNone());
}

TEST(TrashDirectories, AllListsHomeFirstThenEachVolumeOnce)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    // "both" gets a shared .Trash/UID and a private .Trash-UID, "privateOnly" only a private
    // trash, and "none" nothing.
    LoopVolume both, none, privateOnly;
    ASSERT_EQ(run("cd " + quote(both.mountPoint()) + " && mkdir -m 1777 .Trash").status, 0);
    ASSERT_FALSE(TrashDirectoryFor(FolderItem(both.mountPoint()), true).top.IsNone());
    ASSERT_EQ(run("mkdir -m 700 " + quote(both.mountPoint() + "/.Trash-" + kUid)).status, 0);
    ASSERT_FALSE(FolderItem(privateOnly.mountPoint()).TrashFolder().IsNone());
    ASSERT_FALSE(FolderItem(home.path()).TrashFolder().IsNone());

    std::vector<std::string> tops;
    for (const auto& trash : AllTrashDirectories())
        tops.push_back(trash.top.PosixPath());
    ASSERT_FALSE(tops.empty());
    // The home trash comes first.
    EXPECT_EQ(tops[0], home.homeTrash());
    // std::count over the list. Each volume trash must appear exactly once.
    auto count = [&tops](const std::string& top) { return std::count(tops.begin(), tops.end(), top); };
    EXPECT_EQ(count(both.mountPoint() + "/.Trash/" + kUid), 1);
    EXPECT_EQ(count(both.mountPoint() + "/.Trash-" + kUid), 1);
    EXPECT_EQ(count(privateOnly.mountPoint() + "/.Trash-" + kUid), 1);
    for (const auto& top : tops)
        EXPECT_FALSE(top.rfind(none.mountPoint(), 0) == 0) << top;
}

TEST(InsideTrash, TrashFoldersAndWhatTheyHold)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    LoopVolume volume;
    const std::string top = volume.mountPoint();
    // Builds a shared .Trash/UID with only files/, a private .Trash-UID holding files/x, another
    // uid's .Trash-99999 and a plain file at the top.
    ASSERT_EQ(run("cd " + quote(top) + " && mkdir -m 1777 .Trash && mkdir -p .Trash/" + kUid +
                  "/files .Trash-" + kUid + "/files .Trash-" + kUid + "/info .Trash-99999/files && "
                  "touch plain .Trash-" + kUid + "/files/x").status, 0);
    ASSERT_FALSE(FolderItem(home.path()).TrashFolder().IsNone());
    writeFile(home.homeTrash() + "/files/trashed", "");
    ASSERT_EQ(::symlink((home.homeTrash() + "/files").c_str(), (home.path() + "/link to trash").c_str()), 0);
    ::mkdir((home.dataHome() + "/Trash2").c_str(), 0755);

    // The trash folders themselves, their folders and anything below them are inside, even a
    // record that does not exist. The link to files/ is not inside, but a path through it is. The
    // shared .Trash, another uid's trash, sibling folders and the data home are not.
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {home.homeTrash(), true},
        {home.homeTrash() + "/files", true},
        {home.homeTrash() + "/info", true},
        {home.homeTrash() + "/files/trashed", true},
        {home.homeTrash() + "/info/none.trashinfo", true},
        {home.dataHome(), false},
        {home.dataHome() + "/Trash2", false},
        {home.path() + "/link to trash", false},
        {home.path() + "/link to trash/trashed", true},
        {top + "/.Trash-" + kUid, true},
        {top + "/.Trash-" + kUid + "/files/x", true},
        {top + "/.Trash-" + kUid + "/info", true},
        {top + "/.Trash/" + kUid, true},
        {top + "/.Trash/" + kUid + "/files", true},
        {top + "/.Trash", false},
        {top + "/.Trash-99999/files", false},
        {top + "/plain", false},
        {top, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInsideTrash(FolderItem(c.path)), c.inside) << c.path;
    // A default FolderItem is not inside any trash.
    EXPECT_FALSE(IsInsideTrash(FolderItem()));
}

// ---------------------------------------------------------------------------
// Nothing in a trash is replaced, and no record is lost.

// Every mount below path comes off when the object goes, wherever a failed
// test may have moved it.
class UnmountBelow {
public:
    // The paths are unmounted from when the object goes out of scope. Declared after the folders
    // it covers, it is destroyed before they are.
    explicit UnmountBelow(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    ~UnmountBelow()
    {
        // Mount targets are matched as substrings of the resolved path. sort -r puts deeper mounts
        // before their parents (for example, "/t/a/b" before "/t/a"). findmnt -r escapes unsafe
        // characters as \xHH, and printf '%b' turns them back before the lazy umount.
        for (const auto& path : m_paths)
            run("findmnt -rn -o TARGET | grep -F " + quote(canonical(path)) +
                " | sort -r | while read -r m; do umount -l \"$(printf '%b' \"$m\")\"; done");
    }

private:
    std::vector<std::string> m_paths;
};

std::vector<std::string> recordsIn(const std::string& infoFolder)
{
    // The records of a trash, in FolderItem's order.
    return childNames(infoFolder);
}

TEST_P(TrashRoad, OrphanInFilesIsNeverReplaced)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    TempDir dir;
    const std::string volumeTrash = volume.mountPoint() + "/.Trash-" + kUid;
    const struct {
        std::string trash;
        std::string folder;   // where the new item of the same name lies
    } places[] = {{home.trash(), dir.path()}, {volumeTrash, volume.mountPoint()}};
    for (const auto& place : places) {
        // A files/report.txt is planted with no record, as an orphan the new item's trash name
        // must avoid.
        ASSERT_EQ(run("mkdir -p -m 700 " + quote(place.trash + "/files") + " " + quote(place.trash + "/info")).status, 0);
        writeFile(place.trash + "/files/report.txt", "orphan");
        writeFile(place.folder + "/report.txt", "new");

        const Status moved = MoveToTrash(FolderItem(place.folder + "/report.txt"));
        ASSERT_TRUE(moved.isOk()) << moved.message();
        // The orphan keeps its content, and no report.txt.trashinfo is written for it.
        EXPECT_EQ(readFile(place.trash + "/files/report.txt"), "orphan") << place.trash;
        EXPECT_FALSE(FolderItem(place.trash + "/info/report.txt.trashinfo").Exists()) << place.trash;
        const auto records = recordsIn(place.trash + "/info");
        ASSERT_EQ(records.size(), 1u) << place.trash;
        // The single record's name, without ".trashinfo", names the new item in files/.
        const std::string trashName = records[0].substr(0, records[0].size() - std::string(".trashinfo").size());
        EXPECT_EQ(readFile(place.trash + "/files/" + trashName), "new");
        EXPECT_TRUE(trashListShows(canonical(place.folder) + "/report.txt")) << run("trash-list").output;
    }
}

// Records written ahead for a whole drop: the items moved under them keep
// everything the one-by-one road promises, and no record outlives an item
// that did not move.
TEST_P(TrashRoad, RecordsWrittenAheadKeepEveryPromise)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;   // ext4, where chattr works
    const std::string trash = volume.mountPoint() + "/.Trash-" + kUid;
    const std::string at = volume.mountPoint();
    for (const char* name : {"moved", "replaced", "locked", "clash"})
        writeFile(at + "/" + name, name);
    // An immutable file cannot be renamed, so the move of "locked" must fail after its record was
    // written ahead.
    ASSERT_EQ(run("chattr +i " + quote(at + "/locked")).status, 0);

    // "moved" is named twice, as a launch may name it: one record only.
    TrashRecordsAhead ahead;
    // "moved" appears twice, and "names nothing" does not exist. Both still go into one prepare
    // call.
    prepare({FolderItem(at + "/moved"), FolderItem(at + "/replaced"), FolderItem(at + "/locked"),
             FolderItem(at + "/clash"), FolderItem(at + "/names nothing"), FolderItem(at + "/moved")},
            ahead);
    // Meanwhile another program swaps one item for another file, and leaves
    // an orphan under the name the last one's record reserved.
    ASSERT_EQ(run("rm " + quote(at + "/replaced") + " && echo other > " + quote(at + "/replaced")).status, 0);
    // Planted after prepare, under the name the record of "clash" reserved, so that item must take
    // another name when it moves.
    writeFile(trash + "/files/clash", "orphan");

    EXPECT_TRUE(moveAhead(FolderItem(at + "/moved"), ahead).isOk());
    EXPECT_TRUE(moveAhead(FolderItem(at + "/replaced"), ahead).isOk());
    EXPECT_FALSE(moveAhead(FolderItem(at + "/locked"), ahead).isOk());
    EXPECT_TRUE(moveAhead(FolderItem(at + "/clash"), ahead).isOk());
    // After Discard only the records of items that moved remain. Those of "locked" and "names
    // nothing" are gone.
    ahead.Discard();
    // Lifts the immutable flag, so the file is no longer immutable when the volume is torn down.
    run("chattr -i " + quote(at + "/locked"));

    EXPECT_EQ(readFile(trash + "/files/moved"), "moved");
    EXPECT_EQ(readFile(trash + "/files/replaced"), "other\n");
    EXPECT_EQ(readFile(trash + "/files/clash"), "orphan");
    // The item whose reserved name was taken lands as "clash.2", beside a record of that name
    // whose Path still reads "clash".
    EXPECT_EQ(readFile(trash + "/files/clash.2"), "clash");
    EXPECT_EQ(readFile(at + "/locked"), "locked");
    const std::vector<std::string> records = recordsIn(trash + "/info");
    // Exactly three records, in FolderItem's order. The duplicate "moved" left one record.
    EXPECT_EQ(records, (std::vector<std::string>{"clash.2.trashinfo", "moved.trashinfo", "replaced.trashinfo"}));
    EXPECT_EQ(recordedPath(trash + "/info/clash.2.trashinfo"), "clash");
    for (const char* name : {"moved", "replaced"})
        EXPECT_TRUE(trashListShows(canonical(at) + "/" + name)) << run("trash-list").output;
}

// A desktop session lets a program hold 1,024 files open. A drop of more
// items than that still has every record written ahead (the one-by-one road
// would flush each record twice).
TEST_P(TrashRoad, EveryRecordIsWrittenAheadPastTheOpenFileLimit)
{
    HomeFor home(GetParam());
    TempDir dir;
    // 300 records under a limit of 128 descriptors means prepare cannot keep a descriptor open for
    // every record at once.
    constexpr int kItems = 300;
    std::vector<FolderItem> items;
    for (int i = 0; i < kItems; ++i) {
        writeFile(dir / ("item " + std::to_string(i)), "x");
        items.emplace_back(dir / ("item " + std::to_string(i)));
    }
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 128;   // room for what the test process holds, not for every record
    // Only the soft limit is lowered. The saved limits are put back right after prepare, before
    // any other file work.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TrashRecordsAhead ahead;
    prepare(items, ahead);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(recordsIn(home.trash() + "/info").size(), static_cast<std::size_t>(kItems));
    for (const FolderItem& item : items)
        EXPECT_TRUE(moveAhead(item, ahead).isOk()) << item.PosixPath();
    ahead.Discard();
    // Discard after a full set of moves keeps all 300 records.
    EXPECT_EQ(recordsIn(home.trash() + "/info").size(), static_cast<std::size_t>(kItems));
    EXPECT_EQ(FolderItem(home.trash() + "/files").Count(), kItems);
}

// The trash, or only its files/ folder, changed after a drop's records were
// written ahead (a file manager's doing, say): the items go to the trash now
// at its place, each beside a record of its own there; nothing lands in a
// folder moved away, under a record left behind.
TEST_P(TrashRoad, ATrashChangedAfterTheRecordsTakesTheItemsWhereItIsNow)
{
    struct Change {
        const char* name;
        const char* command;   // run in the trash
        const char* away;      // the files/ folder moved away, from the trash's parent
    };
    // The whole Trash renamed, files/ renamed and replaced by a new folder, and files/ removed and
    // made again at the same path.
    for (const Change& change : {Change{"trash moved away", "cd .. && mv Trash 'Trash moved away'", "Trash moved away/files"},
                                 Change{"files/ moved away", "mv files files.away && mkdir files", "Trash/files.away"},
                                 Change{"files/ made anew", "rmdir files && mkdir files", nullptr}}) {
        // Inside the loop, so each change starts with a fresh, empty trash.
        HomeFor home(GetParam());
        ASSERT_EQ(FolderItem(home.trash()).Name(), "Trash");
        // Taken before the change, so the moved-away folder can still be found from the trash's
        // parent.
        const std::string parent = FolderItem(home.trash()).Parent().PosixPath();
        TempDir dir;
        std::vector<FolderItem> items;
        for (const char* name : {"one", "two"}) {
            writeFile(dir / name, name);
            items.emplace_back(dir / name);
        }
        TrashRecordsAhead ahead;
        prepare(items, ahead);
        ASSERT_EQ(run("cd " + quote(home.trash()) + " && " + change.command).status, 0) << change.name;

        for (const FolderItem& item : items) {
            const Status moved = moveAhead(item, ahead);
            EXPECT_TRUE(moved.isOk()) << change.name << ": " << moved.message();
        }
        ahead.Discard();
        EXPECT_EQ(childNames(home.trash() + "/files"), (std::vector<std::string>{"one", "two"})) << change.name;
        EXPECT_EQ(recordsIn(home.trash() + "/info"), (std::vector<std::string>{"one.trashinfo", "two.trashinfo"}))
            << change.name;
        if (change.away) {
            // Nothing was put into the files/ folder that was moved away.
            EXPECT_EQ(childNames(parent + "/" + change.away), std::vector<std::string>{}) << change.name;
        }
        for (const char* name : {"one", "two"}) {
            EXPECT_EQ(readFile(home.trash() + "/files/" + name), name) << change.name;
            EXPECT_EQ(recordedPath(home.trash() + "/info/" + name + ".trashinfo"), canonical(dir.path()) + "/" + name)
                << change.name;
        }
        // The GLibsHome cleanup removes only Trash, so a renamed "Trash moved away" is removed
        // here before the next round.
        run("rm -rf " + quote(home.trash()) + " " + quote(parent + "/Trash moved away"));
    }
}

TEST_P(TrashRoad, FullVolumeLeavesTheItemAndNoRecord)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    // One round with the volume trash made before the volume fills, and one with no trash made
    // yet.
    for (const bool trashMadeFirst : {true, false}) {
        LoopVolume volume;
        const std::string top = volume.mountPoint();
        const std::string trash = top + "/.Trash-" + kUid;
        writeFile(top + "/item", "stays");
        if (trashMadeFirst) {
            ASSERT_FALSE(TrashDirectoryFor(FolderItem(top + "/item"), true).top.IsNone());
        }
        // The filler takes what one big file can; small files then take the
        // last blocks, which ext4 hands back only once the filler is on disk.
        ASSERT_EQ(run("cd " + quote(top) + " && { cat /dev/zero >> filler; sync; } 2>/dev/null; "
                      "for n in $(seq 4000); do dd if=/dev/zero of=probe.$n bs=1k count=1 conv=fsync 2>/dev/null "
                      "|| exit 0; done; exit 1").status, 0)
            << "the volume is not full";

        // The move fails with ENOSPC and the item stays. Either the existing trash stays empty, or
        // no trash folder is made at all.
        const Status failed = MoveToTrash(FolderItem(top + "/item"));
        EXPECT_EQ(failed.error, ENOSPC) << failed.message();
        EXPECT_EQ(readFile(top + "/item"), "stays");
        if (trashMadeFirst) {
            EXPECT_EQ(recordsIn(trash + "/info"), std::vector<std::string>{});
            EXPECT_EQ(childNames(trash + "/files"), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(FolderItem(trash).Exists());
        }
    }
}

// A disk that takes the records into its cache but fails to write them out:
// a drop big enough to have its records flushed while they are written
// moves none of its items, and every one of them says so.
TEST_P(TrashRoad, RecordsThatCannotReachTheDiskMoveNothing)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    FailingWritebackVolume volume;
    // A per-user trash with its files/ and info/ is made while the volume can still write.
    const std::string trash = volume / (".Trash-" + kUid);
    ASSERT_EQ(run("mkdir -m 700 " + quote(trash) + " " + quote(trash + "/files") + " " + quote(trash + "/info")).status,
              0);
    constexpr int kItems = 600;
    std::vector<FolderItem> items;
    // The 600 items are made and synced before the backing store is filled, so only the records
    // can fail to reach the disk.
    ASSERT_EQ(run("cd " + quote(volume.path()) + " && for n in $(seq " + std::to_string(kItems) +
                  "); do : > \"item $n\"; done && sync -f .").status, 0);
    for (int n = 1; n <= kItems; ++n)
        items.emplace_back(volume / ("item " + std::to_string(n)));
    volume.fillBacking();

    TrashRecordsAhead ahead;
    prepare(items, ahead);
    int moved = 0;
    for (const FolderItem& item : items)
        moved += moveAhead(item, ahead).isOk() ? 1 : 0;
    ahead.Discard();

    // Not one of the 600 moves succeeds.
    EXPECT_EQ(moved, 0);
    // 600 items plus the trash folder and lost+found mean every item is still at the top.
    EXPECT_EQ(static_cast<int>(namesIn(volume.path()).size()), kItems + 2);   // the items, the trash, lost+found
    EXPECT_EQ(childNames(trash + "/files"), std::vector<std::string>{});
    EXPECT_EQ(recordsIn(trash + "/info"), std::vector<std::string>{});
}

TEST_P(TrashRoad, ItemHoldingAMountStaysWhereItIs)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    HomeFor home(GetParam());
    LoopVolume volume;
    TempDir dir;
    // Covers the home trash too, so a mount that a failed run moved into the trash still gets
    // unmounted.
    UnmountBelow cleanup({dir.path(), home.trash()});
    // A listed volume and a file system that is no volume, each mounted deep
    // inside a folder that is dropped.
    const struct {
        const char* label;
        std::string mount;
    } kinds[] = {{"volume", "mount --bind " + quote(volume.mountPoint())}, {"tmpfs", "mount -t tmpfs quillon-test"}};
    for (const auto& kind : kinds) {
        // Gives "outer volume" and "outer tmpfs".
        const std::string outer = dir / std::string("outer ") + kind.label;
        ASSERT_EQ(run("mkdir -p " + quote(outer + "/inner/disk") + " && " + kind.mount + " " +
                      quote(outer + "/inner/disk")).status, 0) << kind.label;
        writeFile(outer + "/inner/disk/on the disk", "kept");

        // Dropping the folder holding the mount, or the folder just above it, is refused with
        // EBUSY.
        EXPECT_EQ(MoveToTrash(FolderItem(outer)).error, EBUSY) << kind.label;
        EXPECT_EQ(MoveToTrash(FolderItem(outer + "/inner")).error, EBUSY) << kind.label;
        // mountpoint -q exiting with 0 shows the mount is still in place, and its content is
        // unchanged.
        EXPECT_EQ(run("mountpoint -q " + quote(outer + "/inner/disk")).status, 0) << kind.label;
        EXPECT_EQ(readFile(outer + "/inner/disk/on the disk"), "kept") << kind.label;
        EXPECT_EQ(recordsIn(home.trash() + "/info"), std::vector<std::string>{}) << kind.label;
    }
}

struct LongName {
    const char* label;
    std::string bytes;
};

void PrintTo(const LongName& name, std::ostream* out)
{
    *out << name.label;
}

// Concatenates `piece` `times` times. For example, ("n", 3) gives "nnn".
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// NAME.trashinfo holds at most 255 bytes: from 246 bytes on, the trash name
// must be shorter than the item's own.
const LongName kLongNames[] = {
    {"bytes239", repeated("n", 235) + ".txt"},
    {"bytes243", repeated("n", 239) + ".txt"},
    {"bytes245", repeated("n", 241) + ".txt"},
    {"bytes246", repeated("n", 242) + ".txt"},
    {"bytes255", repeated("n", 251) + ".txt"},
    {"bytes255_no_dot", repeated("n", 255)},
    {"bytes255_two_byte_letters", repeated("\xc3\xa9", 127) + "x"},
};

class LongNameToTrash : public ::testing::TestWithParam<std::tuple<Road, LongName>> {};

TEST_P(LongNameToTrash, RecordKeepsTheWholePathAndTrashRestoreBringsItBack)
{
    const auto& [road, name] = GetParam();
    // The name must itself be a legal single component of at most 255 bytes.
    ASSERT_LE(name.bytes.size(), 255u);
    HomeFor home(road);
    TempDir dir;
    // The same long name twice: the second needs a trash name of its own.
    for (const std::string folder : {"one", "two"}) {
        ::mkdir((dir / folder).c_str(), 0755);
        writeFile(dir / folder + "/" + name.bytes, folder);
        const Status moved = MoveToTrash(FolderItem(dir / folder + "/" + name.bytes));
        ASSERT_TRUE(moved.isOk()) << folder << ": " << moved.message();
        EXPECT_FALSE(FolderItem(dir / folder + "/" + name.bytes).Exists());
    }
    const auto records = recordsIn(home.trash() + "/info");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_LE(record.size(), 255u);
        EXPECT_TRUE(g_utf8_validate(record.c_str(), static_cast<gssize>(record.size()), nullptr)) << record;
        const std::string original = recordedPath(home.trash() + "/info/" + record);
        // Even when the trash name is shortened, the record keeps the whole original name.
        EXPECT_EQ(lastComponent(original), name.bytes);
        const std::string trashName = record.substr(0, record.size() - std::string(".trashinfo").size());
        // Each file holds its folder's name ("one" or "two"), which rebuilds the recorded path.
        EXPECT_EQ(canonical(dir.path()) + "/" + readFile(home.trash() + "/files/" + trashName) + "/" + name.bytes,
                  original);
        EXPECT_TRUE(trashListShows(original)) << run("trash-list").output;
    }
    for (const std::string folder : {"one", "two"}) {
        // Run in each folder, trash-restore offers only the item trashed from there, and "0"
        // brings it back.
        const auto restored = run("cd " + quote(dir / folder) + " && echo 0 | trash-restore");
        EXPECT_EQ(readFile(dir / folder + "/" + name.bytes), folder) << restored.output;
    }
    EXPECT_EQ(FolderItem(home.trash() + "/files").Count(), 0);
    EXPECT_EQ(FolderItem(home.trash() + "/info").Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongNameToTrash,
    ::testing::Combine(::testing::Values(Road::GLibsHome, Road::FreshHome), ::testing::ValuesIn(kLongNames)),
    [](const auto& info) {
        return roadName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
    });

class VolumeKindTrash : public ::testing::TestWithParam<const char*> {};

TEST_P(VolumeKindTrash, PlainAndLongestNamesComeBackWithTrashRestore)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // /proc/filesystems lists each type after a tab and at the end of a line, so "\t<type>\n"
    // matches the whole type name.
    if (readFile("/proc/filesystems").find(std::string("\t") + GetParam() + "\n") == std::string::npos)
        GTEST_SKIP() << "this kernel has no " << GetParam();
    TempHome home;
    LoopVolume volume(32, GetParam(), "", "QKIND");
    const std::string top = volume.mountPoint();
    // 255 bytes, the longest single name, which needs a shortened trash name.
    const std::string longest = repeated("n", 251) + ".txt";
    for (const std::string& name : {std::string("plain"), longest}) {
        // Each file holds its name's first five bytes: "plain", or "nnnnn" for the long name.
        writeFile(top + "/" + name, name.substr(0, 5));
        const Status moved = MoveToTrash(FolderItem(top + "/" + name));
        ASSERT_TRUE(moved.isOk()) << moved.message();
        EXPECT_TRUE(trashListShows(top + "/" + name)) << run("trash-list").output;
    }
    EXPECT_EQ(FolderItem(top + "/.Trash-" + kUid + "/info").Count(), 2);
    // Each run restores the first listed entry, so two runs bring back both items in either order.
    for (int i = 0; i < 2; ++i)
        run("cd " + quote(top) + " && echo 0 | trash-restore");
    EXPECT_EQ(readFile(top + "/plain"), "plain");
    EXPECT_EQ(readFile(top + "/" + longest), "nnnnn");
    EXPECT_EQ(FolderItem(top + "/.Trash-" + kUid + "/files").Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VolumeKindTrash, ::testing::Values("ext4", "vfat"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// The trash of an item is on the item's own file system, or there is none.

struct ForeignMount {
    const char* label;
    // Each command runs in a fresh folder and leaves a mount at "here" that is not the top of a
    // file system with a trash of its own.
    const char* mount;   // bash, run in a fresh folder: mounts something at "here"
};

// A tmpfs, and a bind mount of a subfolder, whose mount top is a folder inside another file
// system.
const ForeignMount kForeignMounts[] = {
    {"tmpfs", "mkdir here && mount -t tmpfs quillon-test here"},
    {"bind_mount_of_a_folder", "mkdir -p here source/sub && mount --bind source/sub here"},
};

void PrintTo(const ForeignMount& mount, std::ostream* out)
{
    *out << mount.label;
}

class NoTrashOfItsOwn : public ::testing::TestWithParam<ForeignMount> {};

TEST_P(NoTrashOfItsOwn, NothingIsMovedAndNothingIsMade)
{
    // Mounting needs root, so other users skip the test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempHome home;
    TempDir dir;
    UnmountBelow cleanup({dir.path()});
    ASSERT_EQ(run("cd " + quote(dir.path()) + " && " + GetParam().mount).status, 0);
    const std::string item = dir / "here/item";
    writeFile(item, "stays");
    const std::string rootTrash = "/.Trash-" + kUid;
    // Whether the root's per-user trash existed beforehand, so the check afterwards asks only that
    // it was neither made nor removed.
    const bool rootTrashWasThere = FolderItem(rootTrash).Exists();

    // No trash is found or made for the item: neither its mount's top, nor the root's trash, nor
    // the home trash.
    EXPECT_TRUE(TrashDirectoryFor(FolderItem(item), false).top.IsNone());
    EXPECT_TRUE(TrashDirectoryFor(FolderItem(item), true).top.IsNone());
    EXPECT_TRUE(FolderItem(item).TrashFolder().IsNone());
    const Status failed = MoveToTrash(FolderItem(item));
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(readFile(item), "stays");
    // The folder holds only the item, so no trash was made inside the mount.
    EXPECT_EQ(childNames(dir / "here"), std::vector<std::string>{"item"});
    EXPECT_EQ(FolderItem(rootTrash).Exists(), rootTrashWasThere);
    EXPECT_FALSE(FolderItem(home.homeTrash()).Exists());
}

INSTANTIATE_TEST_SUITE_P(Mounts, NoTrashOfItsOwn, ::testing::ValuesIn(kForeignMounts),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
