// Wiping the free space of real loop-mounted volumes.
#include "ShredTestSupport.h"

#include "platform/FolderItem.h"
#include "platform/Volumes.h"
#include "ui/ImplicitWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <cerrno>
#include <unistd.h>
#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace test;

// 1970-01-01 00:00 local time is 2 082 844 800 seconds after 1904-01-01.
const QDateTime fixedNow(QDate(1970, 1, 1), QTime(0, 0));
const char* const fillerName = "QL2082844800";

std::int64_t freeBytes(const std::string& path) { return VolumeFreeSize(FolderItem(path)); }

// Any filler of this program on the volume.
bool anyFiller(const std::string& volume)
{
    return run("ls -A " + quote(volume) + " | grep -q '^QL'").status == 0;
}

TEST(FillerDigits, AreWholeSecondsSince1904LocalTimeRoundedUp)
{
    const struct {
        QDateTime now;
        const char* digits;
    } cases[] = {
        {QDateTime(QDate(1904, 1, 1), QTime(0, 0)), "0"},
        {QDateTime(QDate(1904, 1, 1), QTime(0, 0, 0, 1)), "1"},
        {QDateTime(QDate(1904, 1, 2), QTime(0, 0, 59, 999)), "86460"},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), "2082844800"},
        {QDateTime(QDate(2026, 12, 12), QTime(14, 35, 7)), "3879930907"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShredWindow::FillerDigits(c.now), c.digits) << c.now.toString().toStdString();
}

class FreeSpace : public ShredWindowTest {
protected:
    void SetUp() override
    {
        ShredWindowTest::SetUp();
        if (window)
            window->Clock = [] { return fixedNow; };
    }
};

TEST_F(FreeSpace, FillsTheVolumeThenShredsAndRemovesTheFiller)
{
    Ext4Volume volume(32);
    const std::int64_t before = freeBytes(volume.path());
    ASSERT_GT(before, 16 * 1024 * 1024);

    struct Seen {
        std::int64_t free;
        std::string head;
    };
    EventRecorder<Seen> recorder([&] {
        return Seen{freeBytes(volume.path()), readFile(volume / fillerName).substr(0, 12)};
    });
    window->ShredFreeSpace(FolderItem(volume.path()));

    ASSERT_FALSE(recorder.snapshots.empty());
    // While it is written the filler starts with its own name's digits,
    // then bytes of code 255.
    EXPECT_EQ(recorder.snapshots.front().head, std::string("2082844800\xFF\xFF", 12));
    std::int64_t least = before;
    for (const Seen& seen : recorder.snapshots)
        least = std::min(least, seen.free);
    EXPECT_LE(least, 64 * 4096) << "the filler covered the free space";

    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_NEAR(double(freeBytes(volume.path())), double(before), 64 * 4096.0) << "the space is back";
    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName)) << "the filler was shredded";
    EXPECT_TRUE(window->ShredFolderItem.IsNone());
}

TEST_F(FreeSpace, FullVolumeStillGetsAFillerMadeAndRemoved)
{
    Ext4Volume volume;
    // Filled until not even one more block fits: a block by block top-up
    // after the first fill takes what delayed allocation held back.
    const std::string ballast = quote(volume / "ballast");
    run("dd if=/dev/zero of=" + ballast + " bs=1M status=none; sync; while dd if=/dev/zero of=" + ballast +
        " bs=4096 count=1 oflag=append conv=notrunc,fsync status=none; do :; done");
    ASSERT_EQ(freeBytes(volume.path()), 0);
    {
        OverwriteStream probe;
        ASSERT_TRUE(probe.Create(volume / "probe"));
        ASSERT_EQ(probe.WriteAt(0, std::string(4096, 'x').data(), 4096).error, ENOSPC);
    }
    ::unlink((volume / "probe").c_str());

    window->ShredFreeSpace(FolderItem(volume.path()));

    EXPECT_EQ(window->Filenametext->text(), QString::fromLatin1(fillerName))
        << "the filler was made and handed to the shredder";
    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_TRUE(exists(volume / "ballast"));
}

TEST_F(FreeSpace, ReadOnlyVolumeEndsTheWipeQuietly)
{
    LoopVolume volume(16, "ext4", "ro");

    window->ShredFreeSpace(FolderItem(volume.mountPoint()));

    EXPECT_FALSE(anyFiller(volume.mountPoint()));
    EXPECT_TRUE(window->isVisible()) << "the window stays for the caller to close";
    EXPECT_TRUE(window->ShredFolderItem.IsNone());
}

TEST_F(FreeSpace, ClosingTheWindowDuringTheFillRemovesTheFiller)
{
    Ext4Volume volume;
    ShredWindow& shown = ImplicitWindow<ShredWindow>::get();
    shown.Clock = [] { return fixedNow; };
    bool sawFiller = false;
    EventRecorder<int> closer([&] {
        if (ShredWindow* open = ImplicitWindow<ShredWindow>::existing()) {
            sawFiller = exists(volume / fillerName);
            open->close();
        }
        return 0;
    });

    shown.ShredFreeSpace(FolderItem(volume.path()));

    EXPECT_TRUE(sawFiller);
    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_FALSE(application().ShredWindowFlag);
}

// Ctrl+Q quits through the standard quit, which closes every window; the
// shredding window takes its filler with it.
TEST(FreeSpaceQuit, CtrlQDuringTheFillLeavesNoFiller)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedVolume volume("QUILLON_WIPE_QUIT_VOLUME", 32);
    const std::int64_t before = volume.isParent() ? freeBytes(volume.path()) : 0;

    EXPECT_EXIT(
        {
            // No trash is touched on this road (the standard quit runs no
            // clean-up), and the copy ends without tidying up after itself.
            application().ShredPassCount = 1;
            ShredWindow& window = ImplicitWindow<ShredWindow>::get();
            window.Clock = [] { return fixedNow; };
            // Delivered the first time the wipe lets events run.
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier));
            window.ShredFreeSpace(FolderItem(volume.path()));
            std::exit(7);   // not reached: the quit ends the program
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_FALSE(anyFiller(volume.path()));
    EXPECT_NEAR(double(freeBytes(volume.path())), double(before), 64 * 4096.0);
}

} // namespace
} // namespace quillon
