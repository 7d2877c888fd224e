// SPDX-License-Identifier: GPL-3.0-or-later
// An item pinned when the user saw it: which ways to it are walked, and
// which changes made afterwards are seen when it is held for the work.
// Another user's links and folders are made with another owner (the tests
// run as root; no account is needed for a file's owner).
// Takes no lock: it makes and changes only folders of its own.
#include "platform/PinnedItem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::test::TempDir;
using quillon::test::writeFile;

namespace {

// Any uid but the test's own serves here. Giving a link or folder this owner makes it another
// user's, which is what the three ELOOP cases below rely on.
constexpr uid_t otherUser = 54321;

// A set-up step that must work.
void must(int result)
{
    // EXPECT rather than ASSERT: a failed set-up step is reported with errno's text, but the case
    // goes on, so its later checks fail as well.
    EXPECT_EQ(result, 0) << std::strerror(errno);
}

// Built fresh for each case. The base is set to 0755, so the only parts another user owns or may
// write are the ones a case adds.
struct Tree {
    TempDir base;
    std::string folder;   // base/folder, ours
    std::string item;     // base/folder/item, a file
    Tree()
    {
        ::chmod(base.path().c_str(), 0755);
        folder = base / "folder";
        item = folder + "/item";
        ::mkdir(folder.c_str(), 0755);
        writeFile(item, "kept\n");
    }
};

struct PinCase {
    const char* label;
    // Makes the tree's odd parts; returns the path the user hands over.
    std::function<std::string(Tree&)> given;
    // The errno value that Pinned().error must report. 0 means the pin succeeds; only then are the
    // later checks and itemIsLink used.
    int error;            // 0: pinned
    bool itemIsLink = false;
};

class PinTest : public ::testing::TestWithParam<PinCase> {};

// After a pin that succeeds: Path keeps the given string as it was, even with "//", "." or "..".
// The chain starts at "/" and ends at the item's own inode. Holding at once must succeed.
TEST_P(PinTest, PinsOnlyByWaysNoOtherUserControls)
{
    const PinCase& c = GetParam();
    Tree tree;
    const std::string path = c.given(tree);
    const PinnedItem pin = PinnedItem::Pin(path);
    EXPECT_EQ(pin.Pinned().error, c.error) << path;
    // A refused pin stops here: its Path, Chain and Hold are not checked.
    if (c.error != 0)
        return;
    EXPECT_EQ(pin.Path(), path);
    struct stat item {};
    ASSERT_EQ(::lstat(path.c_str(), &item), 0);
    // lstat, not stat, so for a link the expected inode is the link's own and not its target's.
    EXPECT_EQ(pin.Chain().back().inode, item.st_ino) << "the item itself, a link as the link";
    EXPECT_EQ(S_ISLNK(item.st_mode), c.itemIsLink);
    EXPECT_EQ(pin.Chain().front().name, "/");
    // A ".." in the given path never shows up as a step of the chain.
    for (const PinnedItem::Step& step : pin.Chain())
        EXPECT_NE(step.name, "..");
    HeldItem held;
    EXPECT_TRUE(pin.Hold(held)) << "nothing changed since the pin";
    EXPECT_TRUE(held.IsHeld());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PinTest,
    ::testing::Values(
        PinCase{"PlainFile", [](Tree& t) { return t.item; }, 0},
        PinCase{"DoubledSlashesAndDots", [](Tree& t) { return t.base / "./folder//item"; }, 0},
        PinCase{"WayBackUp", [](Tree& t) { return t.folder + "/../folder/item"; }, 0},
        PinCase{"TheItemIsALink",
                [](Tree& t) {
                    // Only the link itself is pinned; its target outside the tree is never reached
                    // as the item.
                    must(::symlink("/etc/passwd", (t.folder + "/link").c_str()));
                    return t.folder + "/link";
                },
                0, true},
        PinCase{"OurOwnLinkAmongTheFolders",
                [](Tree& t) {
                    // A link of ours in a folder of ours may be walked, so the pin succeeds.
                    must(::symlink(t.folder.c_str(), (t.base / "ours").c_str()));
                    return t.base / "ours/item";
                },
                0},
        PinCase{"AnotherUsersLinkAmongTheFolders",
                [](Tree& t) {
                    must(::symlink(t.folder.c_str(), (t.base / "theirs").c_str()));
                    // lchown gives the link itself, not the folder it names, to the other user;
                    // walking through it is refused.
                    must(::lchown((t.base / "theirs").c_str(), otherUser, otherUser));
                    return t.base / "theirs/item";
                },
                ELOOP},
        PinCase{"OurLinkInAnotherUsersFolder",
                [](Tree& t) {
                    const std::string attic = t.base / "attic";
                    ::mkdir(attic.c_str(), 0755);
                    must(::symlink(t.folder.c_str(), (attic + "/way").c_str()));
                    // The folder holding our link is another user's, who could swap the link, so
                    // the way is refused.
                    must(::chown(attic.c_str(), otherUser, otherUser));
                    return attic + "/way/item";
                },
                ELOOP},
        PinCase{"OurLinkInAFolderEveryoneMayWrite",
                [](Tree& t) {
                    const std::string open = t.base / "open";
                    ::mkdir(open.c_str(), 0777);
                    ::chmod(open.c_str(), 0777);
                    must(::symlink(t.folder.c_str(), (open + "/way").c_str()));
                    return open + "/way/item";
                },
                ELOOP},
        PinCase{"OurLinkInASharedStickyFolder",
                [](Tree& t) {
                    const std::string shared = t.base / "shared";
                    ::mkdir(shared.c_str(), 0777);
                    ::chmod(shared.c_str(), 01777);
                    must(::symlink(t.folder.c_str(), (shared + "/way").c_str()));
                    return shared + "/way/item";
                },
                0},
        PinCase{"AFileAmongTheFolders", [](Tree& t) { return t.item + "/below"; }, ENOTDIR},
        PinCase{"Missing", [](Tree& t) { return t.folder + "/missing"; }, ENOENT},
        PinCase{"Relative", [](Tree&) { return std::string("folder/item"); }, EINVAL}),
    [](const auto& info) { return std::string(info.param.label); });

struct ChangeCase {
    const char* label;
    std::function<void(Tree&)> change;
    // Whether Hold still succeeds after the change.
    bool stillHeld;
};

class ChangeAfterPinTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeAfterPinTest, HoldSeesEveryReplacementOnTheWay)
{
    const ChangeCase& c = GetParam();
    Tree tree;
    // Pinned before the change, held after it, so each change falls between the two.
    const PinnedItem pin = PinnedItem::Pin(tree.item);
    ASSERT_TRUE(pin.Pinned());
    c.change(tree);
    HeldItem held;
    const Status holds = pin.Hold(held);
    // The Status tests true when the hold succeeds.
    EXPECT_EQ(static_cast<bool>(holds), c.stillHeld) << holds.message();
    if (!c.stillHeld) {
        // A failed hold must be classed as a replacement, and must leave nothing held.
        EXPECT_TRUE(PinnedItem::Replaced(holds)) << holds.message();
        EXPECT_FALSE(held.IsHeld());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeAfterPinTest,
    ::testing::Values(
        ChangeCase{"Nothing", [](Tree&) {}, true},
        ChangeCase{"TheItemWritten", [](Tree& t) { writeFile(t.item, "changed\n"); }, true},
        ChangeCase{"FolderSwappedForALink",
                   [](Tree& t) {
                       const std::string decoy = t.base / "decoy";
                       ::mkdir(decoy.c_str(), 0755);
                       writeFile(decoy + "/item", "decoy\n");
                       ::rename(t.folder.c_str(), (t.base / "old").c_str());
                       must(::symlink(decoy.c_str(), t.folder.c_str()));
                   },
                   false},
        ChangeCase{"FolderSwappedForAnother",
                   [](Tree& t) {
                       ::rename(t.folder.c_str(), (t.base / "old").c_str());
                       ::mkdir(t.folder.c_str(), 0755);
                       // Same names as before, but a new folder and a new file; only their
                       // identity differs from the pin.
                       writeFile(t.item, "another\n");
                   },
                   false},
        ChangeCase{"ItemSwappedForALink",
                   [](Tree& t) {
                       ::rename(t.item.c_str(), (t.folder + "/old").c_str());
                       // The old item is kept under another name; a link now stands at its path.
                       must(::symlink("/etc/passwd", t.item.c_str()));
                   },
                   false},
        ChangeCase{"ItemGone", [](Tree& t) { ::unlink(t.item.c_str()); }, false}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
