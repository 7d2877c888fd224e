// SPDX-License-Identifier: GPL-3.0-or-later
// A mount table written by hand, as placement_test writes one, held against
// the system's: the same mounts made for real (loop volumes, a volume
// mounted inside another, a bind mount) must read as written, and the items
// on them must be placed alike under either table.
#include "platform/FolderItem.h"
#include "platform/MountTable.h"
#include "platform/Placement.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::detail::MountEntry;
using quillon::test::LoopVolume;
using quillon::test::TempDir;
using quillon::test::realPath;
using quillon::test::TempHome;
using quillon::test::quote;
using quillon::test::run;
using quillon::test::writeFile;

namespace {

const std::string kUid = std::to_string(::getuid());

// Mounted with mount(8), unmounted at the end.
class BindMount {
public:
    BindMount(const std::string& from, const std::string& at) : m_at(at)
    {
        m_mounted = run("mount --bind " + quote(from) + " " + quote(at)).status == 0;
    }
    ~BindMount()
    {
        if (m_mounted)
            (void)run("umount " + quote(m_at));
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_at;
    bool m_mounted = false;
};

TEST(WrittenMountTable, PlacesItemsAsTheSystemsTableDoes)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempHome home;
    LoopVolume usb(16, "ext4", "", "USB");
    LoopVolume inner;
    const std::string top = realPath(usb.mountPoint());
    ::mkdir((top + "/inner").c_str(), 0755);
    ::mkdir((top + "/sub").c_str(), 0755);
    BindMount innerMount(inner.mountPoint(), top + "/inner");
    ASSERT_TRUE(innerMount.mounted());
    TempDir bindDir;
    const std::string bindAt = realPath(bindDir.path());
    BindMount bind(top + "/sub", bindAt);
    ASSERT_TRUE(bind.mounted());
    ASSERT_EQ(::symlink((top + "/inner").c_str(), (top + "/to-inner").c_str()), 0);

    // The table as a test writes it: the system's own mounts as they are,
    // then the mounts made here by hand.
    const std::vector<MountEntry> system = detail::readMountTable();
    const std::vector<MountEntry> written = {
        {top, "/dev/loop", "ext4", "USB", false, false},
        {top + "/inner", "/dev/loop", "ext4", "", false, false},
        // A folder bind-mounted: GIO calls it system-internal.
        {bindAt, "/dev/loop", "ext4", "", false, true},
    };
    std::vector<MountEntry> table;
    for (const MountEntry& entry : system) {
        const bool madeHere = std::any_of(written.begin(), written.end(),
                                          [&entry](const MountEntry& w) { return w.mountPath == entry.mountPath; });
        if (!madeHere)
            table.push_back(entry);
    }
    table.insert(table.end(), written.begin(), written.end());

    // What the rules read of each mount is what the system says of it.
    for (const MountEntry& mine : written) {
        const auto found = std::find_if(system.begin(), system.end(),
                                        [&mine](const MountEntry& e) { return e.mountPath == mine.mountPath; });
        ASSERT_NE(found, system.end()) << mine.mountPath;
        EXPECT_EQ(found->fsType, mine.fsType) << mine.mountPath;
        EXPECT_EQ(found->systemInternal, mine.systemInternal) << mine.mountPath;
        EXPECT_EQ(found->readOnly, mine.readOnly) << mine.mountPath;
    }

    for (const char* name : {"notes", "sub/notes", "inner/notes"})
        writeFile(top + "/" + name, name);
    writeFile(home.path() + "/notes", "home");
    struct Case {
        std::string item;
        std::string mountPoint;
        std::string trash;   // the trash it goes to; empty when none
        int error = 0;       // of the move
    };
    const std::string privateTrash = "/.Trash-" + kUid;
    const std::vector<Case> cases = {
        {home.path() + "/notes", "", realPath(home.dataHome()) + "/Trash"},
        {top + "/notes", top, top + privateTrash},
        {top + "/to-inner/notes", top + "/inner", top + "/inner" + privateTrash},
        {bindAt + "/notes", bindAt, "", ENOTSUP},
        {top + "/inner", top + "/inner", "", EBUSY},
    };
    Placement real;
    Placement handWritten(table);
    for (const Case& c : cases) {
        const FolderItem item(c.item);
        EXPECT_EQ(MountPointOf(item, handWritten), MountPointOf(item, real)) << c.item;
        if (!c.mountPoint.empty()) {
            EXPECT_EQ(MountPointOf(item, real).PosixPath(), c.mountPoint) << c.item;
        }
        EXPECT_EQ(VolumeRootOf(item, handWritten), VolumeRootOf(item, real)) << c.item;
        EXPECT_EQ(TrashDirectoryFor(item, true, handWritten).top, TrashDirectoryFor(item, true, real).top) << c.item;
        if (!c.trash.empty()) {
            EXPECT_EQ(TrashDirectoryFor(item, true, real).top.PosixPath(), c.trash) << c.item;
        }
    }
    // The moves, each under a table of its own kind: the first under the
    // written one, the next under the system's, and so on.
    bool underWritten = true;
    for (const Case& c : cases) {
        const Status moved = MoveToTrash(FolderItem(c.item), underWritten ? handWritten : real);
        EXPECT_EQ(moved.error, c.error) << c.item << ": " << moved.message();
        underWritten = !underWritten;
    }
}

} // namespace
