// SPDX-License-Identifier: GPL-3.0-or-later
// Which trash an item goes to, decided under a mount table the test writes:
// the mounts are folders of a temporary tree, so the rules run without root,
// without loop volumes and beside other tests. Everything but the table
// (the folders, links, trash folders and moves) is real. mounttable_test
// checks that a table written this way says what the system's says.
// Takes no lock: every trash it makes or reads is below its own temporary
// folders, where no other test's "every trash" reaches.
#include "platform/FolderItem.h"
#include "platform/MountTable.h"
#include "platform/Placement.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::detail::MountEntry;
using quillon::test::TempDir;
using quillon::test::realPath;
using quillon::test::exists;
using quillon::test::readFile;
using quillon::test::trashedFrom;
using quillon::test::writeFile;

namespace {

const std::string kUid = std::to_string(::getuid());

void makeFolders(const std::string& path, mode_t mode = 0755)
{
    std::string partial;
    for (std::size_t at = 1; at != std::string::npos;) {
        const std::size_t next = path.find('/', at);
        partial = path.substr(0, next);
        ::mkdir(partial.c_str(), 0755);
        at = next == std::string::npos ? next : next + 1;
    }
    ::chmod(path.c_str(), mode);
}

// An environment variable set for the object's life.
class EnvironmentSet {
public:
    EnvironmentSet(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentSet()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A temporary tree whose folders stand for mounts:
//   /             the system, internal as GIO calls it
//   home          the home's file system; the user's home is home/user
//   home/user/stick  a stick mounted inside the home
//   usb           a volume, no shared trash; usb/inner a volume mounted in it
//   shared        a volume with a valid shared .Trash (sticky)
//   loose         a volume whose .Trash is not sticky
//   linked        a volume whose .Trash is a link to a sticky folder
//   bind          usb/sub bind-mounted: GIO calls a mount of a folder below
//                 a file system's root system-internal
//   sys           a system-internal mount (sysfs)
class FakeMounts : public ::testing::Test {
protected:
    FakeMounts()
        : root(realPath(dir.path()))
        , home(root + "/home/user")
        , homeSet("HOME", home)
        , dataSet("XDG_DATA_HOME", home + "/.local/share")
    {
        for (const char* folder : {"home/user/stick", "home/elsewhere", "usb/inner", "usb/sub/deep", "shared",
                                   "loose", "linked", "bind", "sys", "plain", "sticky-elsewhere"})
            makeFolders(root + "/" + folder);
        makeFolders(root + "/shared/.Trash", 01777);
        makeFolders(root + "/loose/.Trash", 0777);
        makeFolders(root + "/sticky-elsewhere", 01777);
        EXPECT_EQ(::symlink((root + "/sticky-elsewhere").c_str(), (root + "/linked/.Trash").c_str()), 0);
        EXPECT_EQ(::symlink((root + "/usb/inner").c_str(), (root + "/usb/to-inner").c_str()), 0);
    }

    std::vector<MountEntry> table() const
    {
        return {
            {"/", "/dev/sda1", "ext4", "System", false, true},
            {root + "/home", "/dev/sda2", "ext4", "Home", false, false},
            {root + "/usb", "/dev/sdb1", "vfat", "USB", false, false},
            {root + "/usb/inner", "/dev/sdc1", "ext4", "Inner", false, false},
            {root + "/shared", "/dev/sdd1", "ext4", "Shared", false, false},
            {root + "/loose", "/dev/sde1", "ext4", "Loose", false, false},
            {root + "/linked", "/dev/sdf1", "ext4", "Linked", false, false},
            {root + "/bind", "/dev/sdb1", "vfat", "USB", false, true},
            {root + "/sys", "sysfs", "sysfs", "sysfs", false, true},
            {root + "/home/user/stick", "/dev/sdg1", "vfat", "Stick", false, false},
        };
    }

    std::string homeTrash() const { return home + "/.local/share/Trash"; }

    TempDir dir;
    const std::string root;
    const std::string home;
    EnvironmentSet homeSet;
    EnvironmentSet dataSet;
};

// Each item moved under the written table: to the trash of the file system
// that holds it, with the path its record keeps, or refused with the error
// that says why.
TEST_F(FakeMounts, EachItemGoesToTheTrashOfTheFileSystemThatHoldsIt)
{
    const std::string privateTrash = "/.Trash-" + kUid;
    struct Case {
        const char* what;
        std::string item;       // below root
        std::string trash;      // below root, the trash it lands in; empty when refused
        std::string recorded;   // its record's Path (absolute for the home trash)
        int error = 0;
    };
    const std::string homeTrashBelow = homeTrash().substr(root.size() + 1);
    const std::vector<Case> cases = {
        {"in the home", "home/user/notes", homeTrashBelow, home + "/notes"},
        {"on the home's file system, outside the home", "home/elsewhere/report", homeTrashBelow,
         root + "/home/elsewhere/report"},
        {"on a volume", "usb/sub/deep/notes", "usb" + privateTrash, "sub/deep/notes"},
        {"on a volume mounted inside another", "usb/inner/notes", "usb/inner" + privateTrash, "notes"},
        {"through a link to a folder on another volume", "usb/to-inner/linked notes", "usb/inner" + privateTrash,
         "linked notes"},
        {"a link, taken as the link", "usb/to-home", "usb" + privateTrash, "to-home"},
        {"on a volume mounted inside the home", "home/user/stick/notes", "home/user/stick" + privateTrash, "notes"},
        {"where a sticky .Trash is shared", "shared/notes", "shared/.Trash/" + kUid, "notes"},
        {"where .Trash is not sticky", "loose/notes", "loose" + privateTrash, "notes"},
        {"where .Trash is a link", "linked/notes", "linked" + privateTrash, "notes"},
        {"on a bind-mounted folder", "bind/notes", "", "", ENOTSUP},
        {"on a system-internal mount", "sys/notes", "", "", ENOTSUP},
        {"on the system, no listed volume", "plain/notes", "", "", ENOTSUP},
        {"a folder holding a mount", "usb/inner", "", "", EBUSY},
        {"a folder holding the home trash", "home/user/.local", "", "", EINVAL},
    };
    makeFolders(homeTrash() + "/files");
    for (const Case& c : cases) {
        const std::string item = root + "/" + c.item;
        if (c.item == "usb/to-home") {
            writeFile(home + "/linked to", "target");
            ASSERT_EQ(::symlink((home + "/linked to").c_str(), item.c_str()), 0);
        } else if (!exists(item)) {
            writeFile(item, c.what);
        }
    }

    // One placement for all, as a drop has.
    Placement placement(table());
    for (const Case& c : cases) {
        const std::string item = root + "/" + c.item;
        const Status moved = MoveToTrash(FolderItem(item), placement);
        if (c.error != 0) {
            EXPECT_EQ(moved.error, c.error) << c.what << ": " << moved.message();
            EXPECT_TRUE(exists(item)) << c.what;
            continue;
        }
        ASSERT_TRUE(moved.isOk()) << c.what << ": " << moved.message();
        const std::string trash = root + "/" + c.trash;
        const std::string name = c.item.substr(c.item.rfind('/') + 1);
        EXPECT_TRUE(exists(trash + "/files/" + name)) << c.what;
        EXPECT_FALSE(exists(item)) << c.what;
        EXPECT_EQ(trashedFrom(trash + "/info/" + name + ".trashinfo"), c.recorded) << c.what;
    }
    // The link went as the link; what it named stayed.
    struct stat st {};
    EXPECT_EQ(::lstat((root + "/usb" + privateTrash + "/files/to-home").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(home + "/linked to"), "target");
    // No trash was made where none may be.
    EXPECT_FALSE(exists(root + "/sys" + privateTrash));
    EXPECT_FALSE(exists(root + "/bind" + privateTrash));
    EXPECT_FALSE(exists(root + privateTrash));
    EXPECT_FALSE(exists(root + "/sticky-elsewhere/" + kUid));
}

// The volume questions answered under the same table: which mount holds an
// item, which listed volume, its name, its top folder, and what lies inside
// a trash.
TEST_F(FakeMounts, VolumeQuestionsFollowTheTable)
{
    makeFolders(root + "/usb" + "/.Trash-" + kUid + "/files");
    Placement placement(table());
    struct Case {
        std::string item;         // below root
        std::string mountPoint;   // below root; "/" for the system
        bool onListedVolume;
        std::string topFolder;
        bool insideTrash;
    };
    const std::vector<Case> cases = {
        {"home/user/notes", "home", true, "user", false},
        {"usb/to-inner/notes", "usb/inner", true, "notes", false},
        {"usb/to-inner", "usb", true, "to-inner", false},
        {"bind/notes", "bind", false, "notes", false},
        {"sys/notes", "sys", false, "notes", false},
        {"plain/notes", "/", false, root.substr(1, root.find('/', 1) - 1), false},
        {"usb/.Trash-" + kUid + "/files/old", "usb", true, ".Trash-" + kUid, true},
        {"home/user/.local/share/Trash/info", "home", true, "user", true},
    };
    for (const Case& c : cases) {
        const FolderItem item(root + "/" + c.item);
        const std::string mountPoint = c.mountPoint == "/" ? "/" : root + "/" + c.mountPoint;
        EXPECT_EQ(MountPointOf(item, placement).PosixPath(), mountPoint) << c.item;
        EXPECT_EQ(VolumeRootOf(item, placement).PosixPath(), c.onListedVolume ? mountPoint : "") << c.item;
        EXPECT_EQ(item.TopFolderName(placement), c.topFolder) << c.item;
        EXPECT_EQ(IsInsideTrash(item, placement), c.insideTrash) << c.item;
    }
    // The home's volume is listed first, then the others in table order,
    // system-internal mounts left out.
    std::vector<std::string> listed;
    for (const MountEntry& volume : placement.ListedVolumes())
        listed.push_back(volume.mountPath.substr(root.size()));
    EXPECT_EQ(listed, (std::vector<std::string>{"/home", "/usb", "/usb/inner", "/shared", "/loose", "/linked",
                                                "/home/user/stick"}));
    EXPECT_TRUE(IsVolumeRoot(FolderItem(root + "/usb/inner"), placement));
    EXPECT_FALSE(IsVolumeRoot(FolderItem(root + "/usb/to-inner"), placement));   // a link is no mount point
    EXPECT_FALSE(IsVolumeRoot(FolderItem(root + "/sys"), placement));
}

// What a placement worked out holds while it lives: a folder swapped for a
// link to another volume is seen by a placement made afterwards, and a
// trash found missing is looked for again there.
TEST_F(FakeMounts, APlacementKeepsWhatItWorkedOutAndAFreshOneLooksAgain)
{
    writeFile(root + "/home/user/first", "1");
    writeFile(root + "/home/user/second", "2");
    Placement drop(table());
    const std::string folder = root + "/home/elsewhere";
    EXPECT_EQ(MountPointOf(FolderItem(folder + "/notes"), drop).PosixPath(), root + "/home");
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_EQ(::symlink((root + "/usb/inner").c_str(), folder.c_str()), 0);
    EXPECT_EQ(MountPointOf(FolderItem(folder + "/notes"), drop).PosixPath(), root + "/home");
    drop = Placement(table());
    EXPECT_EQ(MountPointOf(FolderItem(folder + "/notes"), drop).PosixPath(), root + "/usb/inner");

    // The home trash made once and kept; moved away meanwhile, the kept one
    // fails the move (the drop then places the item afresh), a fresh
    // placement makes it again.
    ASSERT_TRUE(MoveToTrash(FolderItem(root + "/home/user/first"), drop).isOk());
    ASSERT_EQ(::rename(homeTrash().c_str(), (homeTrash() + " away").c_str()), 0);
    const Status kept = MoveToTrash(FolderItem(root + "/home/user/second"), drop);
    EXPECT_EQ(kept.error, ENOENT) << kept.message();
    EXPECT_TRUE(exists(root + "/home/user/second"));
    drop = Placement(table());
    ASSERT_TRUE(MoveToTrash(FolderItem(root + "/home/user/second"), drop).isOk());
    EXPECT_EQ(readFile(homeTrash() + "/files/second"), "2");
    EXPECT_EQ(trashedFrom(homeTrash() + "/info/second.trashinfo"), home + "/second");
}

// Records written ahead for a drop under the written table land in each
// item's own trash, and an item that was not moved loses its record.
TEST_F(FakeMounts, RecordsWrittenAheadGoToEachItemsOwnTrash)
{
    const std::vector<std::string> items = {"home/user/a", "usb/b", "usb/inner/c", "shared/d", "sys/e"};
    std::vector<FolderItem> dropped;
    for (const std::string& item : items) {
        writeFile(root + "/" + item, item);
        dropped.emplace_back(root + "/" + item);
    }
    Placement placement(table());
    TrashRecordsAhead ahead;
    PrepareTrashRecords(dropped, placement, ahead);
    const std::vector<std::string> infos = {homeTrash() + "/info/a.trashinfo",
                                            root + "/usb/.Trash-" + kUid + "/info/b.trashinfo",
                                            root + "/usb/inner/.Trash-" + kUid + "/info/c.trashinfo",
                                            root + "/shared/.Trash/" + kUid + "/info/d.trashinfo"};
    for (const std::string& info : infos)
        EXPECT_TRUE(exists(info)) << info;
    for (std::size_t i = 0; i + 2 < dropped.size(); ++i)
        EXPECT_TRUE(MoveToTrash(dropped[i], placement, ahead).isOk()) << items[i];
    EXPECT_EQ(MoveToTrash(dropped.back(), placement, ahead).error, ENOTSUP);
    ahead.Discard();
    EXPECT_EQ(trashedFrom(infos[0]), home + "/a");
    EXPECT_EQ(trashedFrom(infos[1]), "b");
    EXPECT_EQ(trashedFrom(infos[2]), "c");
    // "shared/d" was not moved: its record went with the drop.
    EXPECT_FALSE(exists(infos[3]));
    EXPECT_TRUE(exists(root + "/shared/d"));
}

} // namespace
