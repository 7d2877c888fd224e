// SPDX-License-Identifier: GPL-3.0-or-later
// FolderItem on real files, folders, links and loop-mounted volumes.
#include "platform/FolderItem.h"
#include "platform/Placement.h"
#include "platform/Volumes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using quillon::test::LoopVolume;
using quillon::test::TempDir;
using quillon::test::quote;
using quillon::test::readFile;
using quillon::test::run;
using quillon::test::writeFile;
using namespace std::chrono_literals;

namespace {

// A moment of the given day (UTC), time into it.
Moment at(std::chrono::year_month_day day, std::chrono::milliseconds time)
{
    // The day is turned into sys_days, its midnight in UTC, and the time is added after that; so
    // at(2001y / 2 / 3, 2h) lies two hours into that day in UTC, whatever the local zone.
    return Moment(std::chrono::sys_days(day)) + time;
}

// label names the test and its output; bytes is the exact file name, which may hold bytes that are
// no valid text.
struct Name {
    const char* label;
    std::string bytes;
};

// gtest prints a parameter through this; printing only the label keeps newlines and raw bytes of
// the name out of test names and failure messages.
void PrintTo(const Name& name, std::ostream* out)
{
    *out << name.label;
}

// Names a user can give a file, each of which once broke some command line.
const Name kAwkwardNames[] = {
    {"plain", "plain.txt"},
    {"space", "two words"},
    {"apostrophe", "it's"},
    {"double_quote", "say \"hi\""},
    {"dollar", "$HOME and ${PATH}"},
    {"backquote", "`id` here"},
    {"star", "*"},
    {"newline", "line one\nline two"},
    {"invalid_utf8", std::string("bad\xff\xfe name")},
    {"leading_dash", "-rf"},
    {"backslash", "back\\slash"},
    {"semicolon_pipe", "a; b | c & d"},
};

class AwkwardName : public ::testing::TestWithParam<Name> {};

TEST_P(AwkwardName, ReachesEveryCallAsOneLiteralPath)
{
    TempDir dir;
    const std::string name = GetParam().bytes;
    const FolderItem folder(dir.path());
    // The raw name must come back joined to the folder's path unchanged, with no quoting or
    // escaping applied.
    const FolderItem item = folder.Child(name);
    ASSERT_FALSE(item.IsNone());
    EXPECT_EQ(item.PosixPath(), dir / name);
    EXPECT_FALSE(item.Exists());

    writeFile(item.PosixPath(), "content");
    EXPECT_TRUE(item.Exists());
    EXPECT_EQ(item.Name(), name);
    // 7 is the byte length of "content".
    EXPECT_EQ(item.Length(), 7);
    EXPECT_EQ(item.Parent(), folder);
    // The folder holds this one file only, so it must be item 1 in the one-based numbering.
    ASSERT_EQ(folder.Count(), 1);
    EXPECT_EQ(folder.TrueItem(1), item);

    // bash takes the shell path as the one word it stands for.
    const auto printed = run("printf '%s' " + item.ShellPath());
    EXPECT_EQ(printed.output, item.PosixPath());
    EXPECT_EQ(run("cat " + item.ShellPath()).output, "content");

    // The listing must drop the file at once, so Count is back to 0 straight after the delete.
    EXPECT_TRUE(item.Delete().isOk());
    EXPECT_FALSE(item.Exists());
    EXPECT_EQ(folder.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, AwkwardName, ::testing::ValuesIn(kAwkwardNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FolderItemChildren, AreNumberedFromOneInByteOrder)
{
    TempDir dir;
    // The names mix capitals, digits, a dot file, a multi-byte name, a lone high byte, a space, a
    // star and a newline, so any collation other than byte order would reorder them.
    const std::vector<std::string> created = {"b", "a", "B", "\xc3\xa9t\xc3\xa9", "\xff", "a b",
                                              ".dot", "10", "9", "*", "new\nline"};
    for (const auto& name : created)
        writeFile(dir / name, "");
    ::mkdir((dir / "folder").c_str(), 0755);
    writeFile(dir / "folder/inside", "");

    // Plain byte order: '*' before '.', before digits, before capitals, before lowercase, with
    // bytes above 0x7F last. "10" comes before "9" because '1' < '9', so there is no numeric sort.
    const std::vector<std::string> expected = {"*", ".dot", "10", "9", "B", "a", "a b", "b",
                                               "folder", "new\nline", "\xc3\xa9t\xc3\xa9", "\xff"};
    const FolderItem folder(dir.path());
    ASSERT_EQ(folder.Count(), static_cast<int>(expected.size()));
    // TrueItem counts from 1 to Count inclusive.
    for (int n = 1; n <= folder.Count(); ++n)
        EXPECT_EQ(folder.TrueItem(n).Name(), expected[static_cast<std::size_t>(n - 1)]) << "item " << n;
    // Index 0 and Count()+1 lie outside the range and give a none item rather than failing.
    EXPECT_TRUE(folder.TrueItem(0).IsNone());
    EXPECT_TRUE(folder.TrueItem(folder.Count() + 1).IsNone());

    const auto children = folder.Children();
    ASSERT_EQ(children.size(), expected.size());
    // Index 8 is the ninth name, "folder", so Children() keeps the TrueItem order. Count covers
    // only direct entries ("inside" gives 1), and a plain file counts 0.
    EXPECT_EQ(children[8], folder.Child("folder"));
    EXPECT_EQ(folder.Child("folder").Count(), 1);
    EXPECT_EQ(FolderItem(dir / "a").Count(), 0);
}

// Goes through Count and TrueItem on each call, so each use reads whatever listing the item keeps
// between calls.
std::vector<std::string> namesOf(const FolderItem& folder)
{
    std::vector<std::string> names;
    for (int n = 1; n <= folder.Count(); ++n)
        names.push_back(folder.TrueItem(n).Name());
    return names;
}

// Listings are kept between calls; every change made by anyone, in the same
// second or not, must show at once. ext4 on a small image keeps folder times
// to the second only.
class ListingLocation : public ::testing::TestWithParam<bool> {};

// Every step runs in a separate shell, so the FolderItem can learn of a change only by looking at
// the folder again.
TEST_P(ListingLocation, FollowsChangesMadeElsewhereAtOnce)
{
    std::unique_ptr<LoopVolume> volume;
    TempDir dir;
    std::string top = dir.path();
    if (GetParam()) {
        QUILLON_SKIP_WITHOUT_LOOP();
        volume = std::make_unique<LoopVolume>();
        // A subfolder rather than the volume root, which already holds lost+found and would add a
        // name to each listing.
        top = volume->mountPoint() + "/walk";
        ::mkdir(top.c_str(), 0755);
    }
    const FolderItem folder(top);
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesOf(folder), Names{});
    // Each shell command, paired with the full byte-ordered listing expected straight after it.
    const struct {
        std::string command;
        Names after;
    } steps[] = {
        {"touch b", {"b"}},
        {"touch a c", {"a", "b", "c"}},
        {"mv a d", {"b", "c", "d"}},
        {"rm c && mkdir c2", {"b", "c2", "d"}},
        {"mv b ../moved-away-$$ && mv ../moved-away-$$ e", {"c2", "d", "e"}},
        {"ln -s d link && ln d hard", {"c2", "d", "e", "hard", "link"}},
        {"rm d e hard link", {"c2"}},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(run("cd " + quote(top) + " && " + step.command).status, 0) << step.command;
        EXPECT_EQ(namesOf(folder), step.after) << "after " << step.command;
    }
    // The same path, another folder.
    ASSERT_EQ(run("rm -rf " + quote(top) + " && mkdir " + quote(top) + " && touch " + quote(top + "/new")).status, 0);
    EXPECT_EQ(namesOf(folder), Names{"new"});
    // The path now names a link to /tmp, and a link is counted as having no children, so Count is
    // 0 rather than the contents of /tmp.
    ASSERT_EQ(run("rm -rf " + quote(top) + " && ln -s /tmp " + quote(top)).status, 0);
    EXPECT_EQ(folder.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Where, ListingLocation, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "LoopExt4" : "TempDir"); });

// Deleting from the last index down removes only items at or after the current index, so the lower
// indices stay valid throughout the walk.
TEST(FolderItemChildren, WalkFromTheLastDeletingEach)
{
    TempDir dir;
    const FolderItem folder(dir.path());
    std::vector<std::string> created;
    for (int i = 0; i < 500; ++i) {
        created.push_back("item " + std::to_string(i));
        writeFile(dir / created.back(), "");
    }
    // Sorted to match the listing's byte order, where "item 10" comes before "item 2".
    std::sort(created.begin(), created.end());
    ASSERT_EQ(folder.Count(), 500);
    for (int n = folder.Count(); n >= 1; --n) {
        const FolderItem item = folder.TrueItem(n);
        ASSERT_EQ(item.Name(), created[static_cast<std::size_t>(n - 1)]);
        ASSERT_TRUE(item.Delete().isOk());
        // Added halfway with a name sorting after all others, so it lands above the current index,
        // leaves the lower ones unchanged and is the only name left at the end.
        if (n == 250)
            writeFile(dir / "zz added meanwhile", "");
    }
    EXPECT_EQ(namesOf(folder), std::vector<std::string>{"zz added meanwhile"});
}

TEST(FolderItemChildren, ChildTakesOneNameOnly)
{
    TempDir dir;
    const FolderItem folder(dir.path());
    // Anything but a single path component is refused: empty, ".", "..", a name with a slash, and
    // a name with an embedded NUL, kept by the three-byte string constructor.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)})
        EXPECT_TRUE(folder.Child(name).IsNone()) << quote(name);
    // A child of the root is joined with one slash, not two.
    EXPECT_EQ(FolderItem("/").Child("tmp").PosixPath(), "/tmp");
    EXPECT_TRUE(FolderItem().Child("x").IsNone());
}

TEST(FolderItemPath, TrailingSlashesAndParents)
{
    // Trailing slashes are dropped, any number of them, except that the root stays "/".
    EXPECT_EQ(FolderItem("/tmp/").PosixPath(), "/tmp");
    EXPECT_EQ(FolderItem("/tmp//").PosixPath(), "/tmp");
    EXPECT_EQ(FolderItem("/").PosixPath(), "/");
    EXPECT_TRUE(FolderItem("/").Parent().IsNone());
    EXPECT_EQ(FolderItem("/tmp").Parent().PosixPath(), "/");
    EXPECT_EQ(FolderItem("/a/b c/d").Parent().PosixPath(), "/a/b c");
    EXPECT_TRUE(FolderItem().IsNone());

    // Made absolute first, "." and ".." taken as text; "" above "/".
    char cwd[4096];
    // Relative paths are made absolute against the working directory, so the expected parents
    // below are built from it.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    // "/a/b/../c/./d/" is reduced as text to /a/c/d, with parent /a/c and no look at the disk;
    // "//a" has the parent "/"; ParentPath("/") gives "", which matches the empty path of the
    // root's none parent.
    const struct {
        std::string path;
        std::string parent;
    } cases[] = {
        {"/", ""},
        {"/tmp", "/"},
        {"/a/b c/d", "/a/b c"},
        {"/a/b/../c/./d/", "/a/c"},
        {"//a", "/"},
        {"name", here},
        {"sub/name", here == "/" ? "/sub" : here + "/sub"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(FolderItem(c.path).Parent().PosixPath(), c.parent) << c.path;
    }
    EXPECT_FALSE(FolderItem().Exists());
}

TEST(FolderItemPath, NulByteNamesNothing)
{
    // The system would stop reading at the NUL and act on "victim".
    TempDir dir;
    writeFile(dir / "victim", "kept");
    // The five-byte constructor keeps the NUL inside the string, so the path reaches FolderItem
    // whole.
    const FolderItem item(dir / "victim" + std::string("\0.tmp", 5));
    EXPECT_TRUE(item.IsNone());
    EXPECT_FALSE(item.Exists());
    // Delete on a none item reports failure and leaves the file the truncated path would name
    // untouched.
    EXPECT_FALSE(item.Delete().isOk());
    EXPECT_EQ(readFile(dir / "victim"), "kept");
}

TEST(FolderItemPath, ShellPathQuotesEveryByte)
{
    // Checked against bash itself rather than a written-out expectation.
    for (const auto& name : kAwkwardNames) {
        const FolderItem item("/no/such dir/" + name.bytes);
        EXPECT_EQ(run("printf '%s' " + item.ShellPath()).output, item.PosixPath()) << name.label;
    }
    // A single quote is written by closing the quoting, adding an escaped quote and reopening it.
    EXPECT_EQ(FolderItem("/a/it's").ShellPath(), "'/a/it'\\''s'");
}

// A folder holding one file, an executable script, a link to each, and a link to a path that is
// never created.
class SymbolicLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(target.c_str(), 0755);
        writeFile(target + "/kept", "kept");
        writeFile(tool, "#!/bin/sh\n");
        ::chmod(tool.c_str(), 0755);
        ASSERT_EQ(::symlink(target.c_str(), folderLink.c_str()), 0);
        ASSERT_EQ(::symlink(tool.c_str(), toolLink.c_str()), 0);
        ASSERT_EQ(::symlink((dir / "gone").c_str(), danglingLink.c_str()), 0);
    }
    TempDir dir;
    std::string target = dir / "target folder";
    std::string tool = dir / "tool";
    std::string folderLink = dir / "link to folder";
    std::string toolLink = dir / "link to tool";
    std::string danglingLink = dir / "dangling";
};

// FolderItem describes the link, not its target: a link to a folder is no Directory, has no
// children and no "fold" type, and a link to an executable is not "APPL".
TEST_F(SymbolicLink, IsTheLinkItself)
{
    const FolderItem link(folderLink);
    EXPECT_TRUE(link.Exists());
    EXPECT_TRUE(link.IsSymlink());
    EXPECT_FALSE(link.Directory());
    EXPECT_EQ(link.Count(), 0);
    EXPECT_TRUE(link.TrueItem(1).IsNone());
    EXPECT_NE(link.MacType(), "fold");
    EXPECT_TRUE(FolderItem(target).Directory());

    EXPECT_EQ(FolderItem(tool).MacType(), "APPL");
    EXPECT_NE(FolderItem(toolLink).MacType(), "APPL");

    const FolderItem dangling(danglingLink);
    EXPECT_TRUE(dangling.Exists());
    EXPECT_TRUE(dangling.IsSymlink());
    // A dangling link exists as a link, and its Length is the byte length of the target path it
    // stores.
    EXPECT_EQ(dangling.Length(), static_cast<std::int64_t>((dir / "gone").size()));
}

TEST_F(SymbolicLink, DeleteRemovesTheLinkOnly)
{
    // Each link goes, including the dangling one, while the folder's file and the tool remain.
    for (const auto& path : {folderLink, toolLink, danglingLink})
        EXPECT_TRUE(FolderItem(path).Delete().isOk()) << path;
    EXPECT_EQ(readFile(target + "/kept"), "kept");
    EXPECT_TRUE(FolderItem(tool).Exists());
    EXPECT_FALSE(FolderItem(folderLink).Exists());
}

// ResolvedItem follows links both in the last name and in the folders above it; a dangling link, a
// loop or an absent path comes back as given.
TEST_F(SymbolicLink, ResolvedItemIsWhereEveryLinkLeads)
{
    const std::string real = dir.path();   // TempDir paths hold no link
    ASSERT_EQ(::symlink(folderLink.c_str(), (dir / "link to link").c_str()), 0);
    // loop a and loop b point at each other, so following them can never end and the path is
    // expected back unchanged.
    ASSERT_EQ(::symlink((dir / "loop b").c_str(), (dir / "loop a").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "loop a").c_str(), (dir / "loop b").c_str()), 0);
    const struct {
        std::string given;
        std::string resolved;
    } cases[] = {
        {folderLink, target},
        {dir / "link to link", target},
        {folderLink + "/kept", target + "/kept"},   // a link in the folders above
        {toolLink, tool},
        {tool, tool},
        {real + "/./tool", tool},
        {danglingLink, danglingLink},
        {dir / "loop a", dir / "loop a"},
        {dir / "absent", dir / "absent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvedItem(FolderItem(c.given)).PosixPath(), c.resolved) << c.given;
    EXPECT_TRUE(ResolvedItem(FolderItem()).IsNone());
}

TEST_F(SymbolicLink, DateIsTheLinksOwn)
{
    // Read before the change, so the target's date can be shown to stay the same afterwards.
    const std::optional<Moment> targetBefore = FolderItem(tool).ModificationDate();
    const Moment stamp = at(2001y / 2 / 3, 2h + 2min + 2s);
    // Setting the date through the link changes the link's own time only.
    ASSERT_TRUE(FolderItem(toolLink).SetModificationDate(stamp).isOk());
    EXPECT_EQ(FolderItem(toolLink).ModificationDate(), stamp);
    EXPECT_EQ(FolderItem(tool).ModificationDate(), targetBefore);
}

TEST(FolderItemDelete, FailuresLeaveTheItem)
{
    TempDir dir;
    ::mkdir((dir / "full").c_str(), 0755);
    writeFile(dir / "full/file", "x");
    // A non-empty folder yields ENOTEMPTY together with the path that failed, and its contents
    // stay.
    const Status notEmpty = FolderItem(dir / "full").Delete();
    EXPECT_EQ(notEmpty.error, ENOTEMPTY);
    EXPECT_EQ(notEmpty.path, dir / "full");
    EXPECT_TRUE(FolderItem(dir / "full/file").Exists());

    EXPECT_EQ(FolderItem(dir / "absent").Delete().error, ENOENT);
    // An absent path gives ENOENT; a none item fails too.
    EXPECT_FALSE(FolderItem().Delete().isOk());

    ::mkdir((dir / "empty").c_str(), 0755);
    EXPECT_TRUE(FolderItem(dir / "empty").Delete().isOk());
    EXPECT_FALSE(FolderItem(dir / "empty").Exists());
}

TEST(FolderItemType, FromKindThenStoredCode)
{
    TempDir dir;
    writeFile(dir / "plain", "");
    writeFile(dir / "app", "");
    ::chmod((dir / "app").c_str(), 0700);
    writeFile(dir / "group app", "");
    ::chmod((dir / "group app").c_str(), 0610);
    ::mkdir((dir / "folder").c_str(), 0755);
    ::mkfifo((dir / "fifo").c_str(), 0600);

    const struct {
        std::string name;
        std::string type;
    } cases[] = {{"plain", "????"}, {"app", "APPL"},  {"group app", "APPL"},
                 {"folder", "fold"}, {"fifo", "????"}, {"absent", "????"}};
    for (const auto& c : cases)
        EXPECT_EQ(FolderItem(dir / c.name).MacType(), c.type) << c.name;
    EXPECT_EQ(FolderItem("/").MacType(), "disk");
    EXPECT_EQ(FolderItem(dir / "plain").MacCreator(), "????");
}

TEST(FolderItemType, StoredCodesRoundTrip)
{
    TempDir dir;
    writeFile(dir / "Quillon Preferences", "");
    const FolderItem item(dir / "Quillon Preferences");
    ASSERT_TRUE(item.SetMacType("pref").isOk());
    ASSERT_TRUE(item.SetMacCreator("QuIl").isOk());
    EXPECT_EQ(item.MacType(), "pref");
    EXPECT_EQ(item.MacCreator(), "QuIl");
    // The creator code is stored in the extended attribute user.quillon.creator, read back here by
    // getfattr.
    EXPECT_EQ(run("getfattr --absolute-names --only-values -n user.quillon.creator " + item.ShellPath()).output, "QuIl");

    ASSERT_TRUE(item.SetMacType("TEXT").isOk());
    EXPECT_EQ(item.MacType(), "TEXT");
    // The kind of the item wins over a stored code.
    ::chmod(item.PosixPath().c_str(), 0755);
    // Once the execute bit is set, "APPL" wins over the stored "TEXT".
    EXPECT_EQ(item.MacType(), "APPL");

    // Storing a code on an absent path reports ENOENT.
    EXPECT_EQ(FolderItem(dir / "absent").SetMacType("pref").error, ENOENT);
}

TEST(FolderItemType, FileSystemWithoutAttributesStoresNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting ramfs needs root";
    // ramfs keeps no user attributes at all.
    TempDir dir;
    const std::string ram = dir / "ram";
    ::mkdir(ram.c_str(), 0755);
    ASSERT_EQ(run("mount -t ramfs quillon-test " + quote(ram)).status, 0);
    const FolderItem item(ram + "/prefs");
    writeFile(item.PosixPath(), "");
    EXPECT_TRUE(item.SetMacType("pref").isOk());
    EXPECT_TRUE(item.SetMacCreator("QuIl").isOk());
    EXPECT_EQ(item.MacType(), "????");
    EXPECT_EQ(item.MacCreator(), "????");
}

TEST(FolderItemVisible, FollowsTheFoldersHiddenFile)
{
    TempDir dir;
    for (const std::string name : {"a", "b c", "kept"})
        writeFile(dir / name, "");
    // The folder's .hidden file lists one hidden name per line, so "kept" starts out hidden.
    writeFile(dir / ".hidden", "kept\n");

    const FolderItem a(dir / "a");
    const FolderItem bc(dir / "b c");
    EXPECT_TRUE(a.Visible());
    EXPECT_FALSE(FolderItem(dir / "kept").Visible());

    ASSERT_TRUE(bc.SetVisible(false).isOk());
    EXPECT_FALSE(bc.Visible());
    EXPECT_TRUE(a.Visible());
    EXPECT_EQ(readFile(dir / ".hidden"), "kept\nb c\n");
    // Hiding an already hidden name adds no second line.
    ASSERT_TRUE(bc.SetVisible(false).isOk());
    EXPECT_EQ(readFile(dir / ".hidden"), "kept\nb c\n");

    ASSERT_TRUE(bc.SetVisible(true).isOk());
    EXPECT_TRUE(bc.Visible());
    EXPECT_EQ(readFile(dir / ".hidden"), "kept\n");

    // The last hidden name going takes the file with it.
    ASSERT_TRUE(FolderItem(dir / "kept").SetVisible(true).isOk());
    EXPECT_FALSE(FolderItem(dir / ".hidden").Exists());

    // A name spanning two lines cannot be listed: said, not half-done.
    writeFile(dir / "two\nlines", "");
    // A name holding a newline cannot fit on one line, so the call reports EINVAL and creates no
    // .hidden.
    EXPECT_EQ(FolderItem(dir / "two\nlines").SetVisible(false).error, EINVAL);
    EXPECT_FALSE(FolderItem(dir / ".hidden").Exists());
    EXPECT_TRUE(FolderItem(dir / "two\nlines").Visible());
}

TEST(FolderItemDate, WriteThenRead)
{
    TempDir dir;
    writeFile(dir / "file", "");
    ::mkdir((dir / "folder").c_str(), 0755);
    // 500 ms checks that sub-second time is kept; 03:14:08 on 2038-01-19 is one second past the
    // largest signed 32-bit count of seconds; the 1969 stamp lies before the epoch, so its count
    // is negative.
    const Moment stamps[] = {
        at(2001y / 2 / 3, 2h + 2min + 2s),
        at(1999y / 12 / 31, 23h + 59min + 59s + 500ms),
        at(2038y / 1 / 19, 3h + 14min + 8s),
        at(1969y / 7 / 20, 20h + 17min + 40s),
    };
    for (const std::string name : {"file", "folder"}) {
        const FolderItem item(dir / name);
        for (const auto& stamp : stamps) {
            ASSERT_TRUE(item.SetModificationDate(stamp).isOk()) << name;
            EXPECT_EQ(item.ModificationDate(), stamp) << name << " " << stamp.time_since_epoch().count() << " ms";
        }
    }
    // What stat(1) sees, in seconds since the epoch.
    EXPECT_EQ(run("stat -c %Y " + quote(dir / "file")).output,
              std::to_string(std::chrono::floor<std::chrono::seconds>(stamps[3]).time_since_epoch().count()) + "\n");

    // An absent path has no date, an empty optional, and setting one reports ENOENT.
    EXPECT_FALSE(FolderItem(dir / "absent").ModificationDate());
    EXPECT_EQ(FolderItem(dir / "absent").SetModificationDate(stamps[0]).error, ENOENT);
}

TEST(FolderItemVolume, LoopVolumeRootAndItems)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16, "ext4", "", "Q Disk");
    const FolderItem root(volume.mountPoint());
    ::mkdir((volume.mountPoint() + "/a").c_str(), 0755);
    writeFile(volume.mountPoint() + "/a/b c", "");

    // The root takes the volume's label as its name, not the mount folder's name.
    EXPECT_EQ(root.Name(), "Q Disk");
    EXPECT_EQ(root.MacType(), "disk");
    // AbsolutePath starts with the volume name and a colon, then joins the folders with colons.
    EXPECT_EQ(root.AbsolutePath(), "Q Disk:");
    EXPECT_EQ(root.Child("a").AbsolutePath(), "Q Disk:a");
    EXPECT_EQ(FolderItem(volume.mountPoint() + "/a/b c").AbsolutePath(), "Q Disk:a:b c");
    EXPECT_EQ(root.Child("a").MacType(), "fold");
    EXPECT_FALSE(root.Locked());

    struct stat st {};
    ASSERT_EQ(::stat(volume.mountPoint().c_str(), &st), 0);
    // MacVRefNum is the device number of the mounted volume, distinct from that of the folder the
    // volume is mounted in; an absent path gives 0.
    EXPECT_EQ(root.Child("a").MacVRefNum(), st.st_dev);
    EXPECT_NE(root.MacVRefNum(), FolderItem(volume.mountPoint()).Parent().MacVRefNum());
    EXPECT_EQ(FolderItem(volume.mountPoint() + "/absent").MacVRefNum(), 0u);
}

TEST(FolderItemLocked, ImmutableAndAppendOnlyAttributes)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    // ext4 and btrfs report the flags through statx, a tmpfs only when asked.
    for (const std::string fsType : {"ext4", "btrfs", "tmpfs"}) {
        SCOPED_TRACE(fsType);
        std::unique_ptr<LoopVolume> volume;
        TempDir memory;
        std::string top = memory.path() + "/tmpfs";
        if (fsType == "tmpfs") {
            ::mkdir(top.c_str(), 0755);
            ASSERT_EQ(run("mount -t tmpfs -o size=1m quillontest " + quote(top)).status, 0);
        } else {
            volume = std::make_unique<LoopVolume>(fsType == "btrfs" ? 128 : 16, fsType);
            top = volume->mountPoint();
        }
        // One file is made immutable, another append-only, and so is one folder; a link points at
        // the immutable file.
        for (const std::string name : {"plain", "immutable", "append only"})
            writeFile(top + "/" + name, "x");
        ::mkdir((top + "/locked folder").c_str(), 0755);
        ASSERT_EQ(::symlink((top + "/immutable").c_str(), (top + "/link").c_str()), 0);
        ASSERT_EQ(run("chattr +i " + quote(top + "/immutable") + " " + quote(top + "/locked folder") +
                      " && chattr +a " + quote(top + "/append only")).status, 0);

        const struct {
            std::string name;
            bool locked;
        } cases[] = {{"plain", false}, {"immutable", true}, {"append only", true},
                     {"locked folder", true}, {"link", false}, {"absent", false}};
        Placement placement;
        for (const auto& c : cases) {
            const FolderItem item(top + "/" + c.name);
            EXPECT_EQ(item.Locked(), c.locked) << c.name;
            // The overload that takes a Look and a Placement must agree with the plain one.
            EXPECT_EQ(item.Locked(item.Look(), placement), c.locked) << c.name;
        }

        // Locked is what the kernel enforces.
        EXPECT_EQ(FolderItem(top + "/immutable").Delete().error, EPERM);
        EXPECT_TRUE(FolderItem(top + "/immutable").Exists());
        (void)run("chattr -i " + quote(top + "/immutable") + " " + quote(top + "/locked folder"));
        if (fsType == "tmpfs")
            (void)run("umount " + quote(top));
    }
}

TEST(FolderItemLocked, ReadOnlyVolumeIsALockedDiskWithoutTrash)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16, "ext4", "ro");
    const FolderItem root(volume.mountPoint());
    EXPECT_EQ(root.MacType(), "disk");
    // On a read-only mount the root and each item in it are locked.
    EXPECT_TRUE(root.Locked());
    EXPECT_TRUE(root.Child("lost+found").Locked());
    EXPECT_TRUE(root.TrashFolder().IsNone());
    // Asking for a trash folder must not create one on the volume.
    EXPECT_FALSE(FolderItem(volume.mountPoint() + "/.Trash-" + std::to_string(::getuid())).Exists());
}

} // namespace
