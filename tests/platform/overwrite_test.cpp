// SPDX-License-Identifier: GPL-3.0-or-later
// Overwrite streams: they write where they are told, and nowhere else.
#include "platform/Overwrite.h"
#include "platform/Storage.h"

#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {
namespace {

using test::quote;
using test::readFile;
using test::run;
using test::TempDir;
using test::writeFile;

// File names that any shell or text conversion on the way would mangle.
class OverwriteOddNames : public ::testing::TestWithParam<std::string> {};

TEST_P(OverwriteOddNames, WritesAtByteOffsetsOfThatVeryFile)
{
    TempDir dir;
    // The odd name is only ever passed as a path, never through a shell.
    const std::string path = dir / GetParam();
    writeFile(path, "0123456789");

    OverwriteStream stream;
    ASSERT_TRUE(stream.Open(path)) << stream.Open(path).message();
    // Length reports the file's current size: 10 bytes here.
    EXPECT_EQ(stream.Length(), 10);
    // Offset 0 is the first byte: the whole file is reachable.
    ASSERT_TRUE(stream.WriteAt(0, "AB", 2));
    // Tracing the writes: "0123456789" becomes "AB23456789", then XYZW at offset 8 replaces "89"
    // and adds two bytes, giving 12 bytes.
    ASSERT_TRUE(stream.WriteAt(8, "XYZW", 4));
    EXPECT_EQ(stream.Length(), 12);
    EXPECT_TRUE(stream.Flush());
    EXPECT_TRUE(stream.Close());
    EXPECT_TRUE(stream.Close()) << "closing twice is harmless";
    EXPECT_EQ(readFile(path), "AB234567XYZW");
    EXPECT_FALSE(stream.WriteAt(0, "A", 1)) << "a closed stream writes nothing";
}

// The names hold spaces, quotes, shell expansions, glob characters, a newline, bytes that are not
// valid UTF-8, and a leading dash that a command would take as an option.
INSTANTIATE_TEST_SUITE_P(Names, OverwriteOddNames,
                         ::testing::Values("plain", "with space", "it's \"quoted\"", "$HOME and `date`",
                                           "star*?[a]", "new\nline", std::string("bad\xff\xfeutf8"),
                                           "-leading-dash"));

struct RefusedCase {
    const char* name;
    // The setUp command must exit with status 0, or the test stops before Open is called.
    const char* setUp;   // bash, run in the folder; leaves "item" and "target"
    int error;
};

// gtest prints each case by its name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class OverwriteRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(OverwriteRefuses, AnythingButARegularFileAndLeavesItAlone)
{
    TempDir dir;
    writeFile(dir / "target", "keep me");
    ASSERT_EQ(run("cd " + quote(dir.path()) + " && " + GetParam().setUp).status, 0);

    OverwriteStream stream;
    const Status opened = stream.Open(dir / "item");
    EXPECT_EQ(opened.error, GetParam().error) << opened.message();
    // The Status names the path that was asked for, even when nothing was opened.
    EXPECT_EQ(opened.path, dir / "item");
    EXPECT_FALSE(stream.IsOpen());
    // "target" is unchanged, which shows that the refusal did not write through a link first.
    EXPECT_EQ(readFile(dir / "target"), "keep me");
}

// A link is refused with ELOOP whatever it points to, even when it points nowhere. Other
// non-regular items get EISDIR or EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Items, OverwriteRefuses,
    ::testing::Values(RefusedCase{"LinkToFile", "ln -s target item", ELOOP},
                      RefusedCase{"LinkToFolder", "mkdir folder && ln -s folder item", ELOOP},
                      RefusedCase{"DanglingLink", "ln -s nowhere item", ELOOP},
                      RefusedCase{"Folder", "mkdir item", EISDIR},
                      RefusedCase{"Fifo", "mkfifo item", EINVAL},
                      RefusedCase{"DeviceNode", "mknod item c 1 3", EINVAL},
                      RefusedCase{"Missing", "true", ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepsCase {
    // n is the length of the text, step the distance between the starts of copies, count the
    // number of copies, and offset where the first copy starts.
    std::size_t n;
    std::size_t step;
    std::int64_t count;
    std::int64_t offset;
};

// Writing the copies in few calls must leave exactly what one write per copy
// leaves, whatever the overlap and however many calls it takes.
TEST(OverwriteStream, StepsLeaveWhatSeparateWritesLeave)
{
    // When n is larger than step, copies overlap, and each later copy overwrites the head of...
    // more precisely the tail of the one before. For example, {12, 4, 3, 2} puts copies at offsets
    // 2, 6 and 10, so the file ends at byte 22. {5, 5, 0, 0} writes nothing, and both files keep
    // their old contents.
    const StepsCase cases[] = {{4096, 4096, 1, 0},    {4096, 4096, 101, 0}, {1034, 1024, 2001, 0},
                               {1034, 1024, 1025, 7}, {12, 4, 3, 2},        {5, 5, 0, 0}};
    TempDir dir;
    for (const StepsCase& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.n; ++i)
            text += static_cast<char>(i < 10 ? '0' + i : 0xF0 + i % 7);
        // Both files start with the same 17 bytes, so anything the copies do not cover must match
        // too.
        writeFile(dir / "expected", "existing contents");
        writeFile(dir / "actual", "existing contents");

        OverwriteStream one;
        ASSERT_TRUE(one.Open(dir / "expected"));
        for (std::int64_t k = 0; k < c.count; ++k)
            ASSERT_TRUE(one.WriteAt(c.offset + k * std::int64_t(c.step), text.data(), text.size()));
        OverwriteStream steps;
        ASSERT_TRUE(steps.Open(dir / "actual"));
        ASSERT_TRUE(steps.WriteSteps(c.offset, text.data(), text.size(), c.step, c.count));
        one.Close();
        steps.Close();
        EXPECT_EQ(readFile(dir / "actual"), readFile(dir / "expected"))
            << c.n << " bytes every " << c.step << ", " << c.count << " times";
    }
    OverwriteStream stream;
    ASSERT_TRUE(stream.Open(dir / "actual"));
    // A step of 4 for 3 bytes would leave an unwritten byte between copies, and a step of 0 would
    // stack every copy at one offset; both calls are refused.
    EXPECT_EQ(stream.WriteSteps(0, "abc", 3, 4, 2).error, EINVAL) << "a gap between copies";
    EXPECT_EQ(stream.WriteSteps(0, "abc", 3, 0, 2).error, EINVAL);
}

// Another program swaps the path between a file and a link to somewhere
// else, as fast as it can, while it is opened and written again and again:
// whatever it is at the moment of the open, nothing is written through the link.
TEST(OverwriteStream, PathSwappedForALinkIsNeverWrittenThrough)
{
    TempDir dir;
    writeFile(dir / "target", "keep me");
    writeFile(dir / "item", "file");
    // "other" is a link to "target"; the swap below trades the names "item" and "other".
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "other").c_str()), 0);

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, (dir / "item").c_str(), AT_FDCWD, (dir / "other").c_str(), RENAME_EXCHANGE);
    });
    int opened = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        OverwriteStream stream;
        const Status status = stream.Open(dir / "item");
        if (!status) {
            // A refused open may only fail with ELOOP or ESTALE; any other error fails the test.
            EXPECT_TRUE(status.error == ELOOP || status.error == ESTALE) << status.message();
            ++refused;
            continue;
        }
        ++opened;
        // If a write went through the link, "target" would start with "F" instead of "k".
        ASSERT_TRUE(stream.WriteAt(0, "F", 1));
    }
    stop = true;
    swapper.join();

    EXPECT_EQ(readFile(dir / "target"), "keep me");
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0) << "the swap never raced the open";
}

TEST(OverwriteStream, CreateMakesANewFileAndNeverReusesOrFollows)
{
    TempDir dir;
    writeFile(dir / "target", "keep me");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("absent", (dir / "dangling").c_str()), 0);

    OverwriteStream stream;
    // Create refuses every name that exists, including a link and a dangling link, with EEXIST.
    EXPECT_EQ(stream.Create(dir / "target").error, EEXIST);
    EXPECT_EQ(stream.Create(dir / "link").error, EEXIST);
    EXPECT_EQ(stream.Create(dir / "dangling").error, EEXIST);
    // The dangling link's target "absent" must not have been created through it.
    EXPECT_FALSE(test::run("test -e " + quote(dir / "absent")).status == 0);
    EXPECT_EQ(readFile(dir / "target"), "keep me");

    ASSERT_TRUE(stream.Create(dir / "new"));
    EXPECT_EQ(stream.Length(), 0);
    // Writing at offset 4 in an empty file leaves a hole, which reads back as four NUL bytes.
    ASSERT_TRUE(stream.WriteAt(4, "x", 1));
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(readFile(dir / "new"), std::string("\0\0\0\0x", 5));
}

TEST(OverwriteStream, LockedFileCannotBeOpened)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    test::LoopVolume volume;
    const std::string path = volume.mountPoint() + "/locked";
    writeFile(path, "original");
    // The immutable flag needs the loop volume's ext4; Open must then fail with EPERM.
    ASSERT_EQ(run("chattr +i " + quote(path)).status, 0);

    OverwriteStream stream;
    EXPECT_EQ(stream.Open(path).error, EPERM);
    // The flag is cleared so the file can be read and removed afterwards.
    run("chattr -i " + quote(path));
    EXPECT_EQ(readFile(path), "original");
}

TEST(OverwriteStream, RegularFileTest)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(IsRegularFile(dir / "file"));
    // A link to a regular file is not itself a regular file, so links are not followed.
    EXPECT_FALSE(IsRegularFile(dir / "link"));
    EXPECT_FALSE(IsRegularFile(dir / "fifo"));
    EXPECT_FALSE(IsRegularFile(dir.path()));
    EXPECT_FALSE(IsRegularFile(dir / "missing"));
}

// --- What the storage promises -------------------------------------------

// An image of the given type, loop-mounted under dir/mnt.
std::string mountImage(const TempDir& dir, const std::string& mkfs, int sizeMiB)
{
    const std::string image = dir / "image";
    const std::string mountPoint = dir / "mnt";
    const test::CommandResult made =
        run("truncate -s " + std::to_string(sizeMiB) + "M " + quote(image) + " && " + mkfs + " " + quote(image) +
            " >/dev/null 2>&1 && mkdir -p " + quote(mountPoint) + " && mount -o loop " + quote(image) + " " +
            quote(mountPoint));
    // An empty result means some step failed; mkfs output is discarded, so the caller only reports
    // the file system name.
    return made.status == 0 ? mountPoint : std::string();
}

// The rotational flag of the disk that holds path, as lsblk reports it.
std::string diskRotational(const std::string& path)
{
    // For a partition, PKNAME names its disk; a source that is a whole disk has none, so its own
    // name is used instead. For example, /dev/sda2 gives sda, and the flag is read from
    // /sys/block/sda/queue/rotational.
    const std::string disk =
        run("lsblk -no PKNAME \"$(findmnt -nvo SOURCE --target " + quote(path) + ")\" | head -n1").output;
    std::string name = disk.substr(0, disk.find('\n'));
    if (name.empty())
        name = run("basename \"$(findmnt -nvo SOURCE --target " + quote(path) + ")\"").output;
    name = name.substr(0, name.find('\n'));
    std::string rota = run("cat /sys/block/" + name + "/queue/rotational").output;
    // "1" means a rotating disk and "0" a solid-state one.
    return rota.substr(0, rota.find('\n'));
}

struct FileSystemCase {
    const char* fileSystem;
    const char* mkfs;
    int sizeMiB;
    bool copyOnWrite;
};

void PrintTo(const FileSystemCase& c, std::ostream* out) { *out << c.fileSystem; }

class StorageOfVolume : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(StorageOfVolume, TellsWhetherOverwritesLandInPlace)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    const FileSystemCase& fs = GetParam();
    TempDir dir;
    const std::string mountPoint = mountImage(dir, fs.mkfs, fs.sizeMiB);
    ASSERT_FALSE(mountPoint.empty()) << "cannot make a " << fs.fileSystem << " volume";
    writeFile(mountPoint + "/file", "data");
    // A link on the volume to "/" must still report this volume, not the root file system, so
    // StorageOf does not follow it.
    ASSERT_EQ(::symlink("/", (mountPoint + "/link-to-root").c_str()), 0);

    for (const std::string& item : {mountPoint + "/file", mountPoint + "/link-to-root"}) {
        const StorageInfo info = StorageOf(item);
        EXPECT_EQ(info.fileSystem, fs.fileSystem) << item;
        EXPECT_EQ(info.copyOnWrite, fs.copyOnWrite) << item;
        if (fs.copyOnWrite) {
            EXPECT_FALSE(info.overwriteInPlaceGuaranteed());
            // Copy-on-write storage never promises an overwrite in place, and the reason names
            // btrfs as copy-on-write and any other such file system as log-structured.
            EXPECT_NE(info.reason.find(fs.fileSystem == std::string("btrfs") ? "copy-on-write" : "log-structured"),
                      std::string::npos)
                << info.reason;
        } else {
            // A loop device is followed to the disk that holds its image.
            EXPECT_EQ(info.solidState, diskRotational(dir / "image") == "0") << item;
            // Without copy-on-write, an overwrite in place is promised only on a rotating disk.
            EXPECT_EQ(info.overwriteInPlaceGuaranteed(), !info.solidState) << info.reason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, StorageOfVolume,
                         ::testing::Values(FileSystemCase{"ext4", "mkfs.ext4 -q -F", 16, false},
                                           FileSystemCase{"btrfs", "mkfs.btrfs -f", 128, true}),
                         [](const auto& info) { return std::string(info.param.fileSystem); });

TEST(StorageOf, OverlayWritesACopy)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    TempDir dir;
    // The file exists only in the lower layer, so writing it through "merged" puts a copy in
    // "upper".
    ASSERT_EQ(run("cd " + quote(dir.path()) + " && mkdir lower upper work merged && echo data > lower/file && "
                  "mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged")
                  .status,
              0);
    const StorageInfo info = StorageOf(dir / "merged/file");
    EXPECT_EQ(info.fileSystem, "overlay");
    EXPECT_TRUE(info.copyOnWrite);
    EXPECT_FALSE(info.overwriteInPlaceGuaranteed());
}

TEST(StorageOf, MissingItemPromisesNothing)
{
    TempDir dir;
    const StorageInfo info = StorageOf(dir / "missing");
    // Nothing can be promised for a path that does not exist.
    EXPECT_FALSE(info.overwriteInPlaceGuaranteed());
}

} // namespace
} // namespace quillon
