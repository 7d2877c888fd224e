// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic deletion on real trash folders: the home trash of a fresh home
// and the trashes of loop-mounted volumes, with the clock set by the test so
// that every stamp and every comparison is exact. Local time is New York's,
// whose clocks skip 02:00 to 03:00 on 8 March 2026.
#include "DialogAnswerer.h"
#include "TestSupport.h"
#include "app/App.h"
#include "app/Console.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "maintenance/AutoDeletion.h"
#include "platform/FolderItem.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// Monday 7 December 2026, 23:59, and the Tuesday after it.
const QDateTime mondayLate = at(2026, 12, 7, 23, 59, 0);
const QDateTime tuesdayStamp = at(2026, 12, 8, 2, 2, 2);
// The item's own date, which nothing may change.
const QDateTime ownDate = at(2021, 5, 5, 10, 11, 12);

// The program's moments and the test's local dates.
Moment momentOf(const QDateTime& date)
{
    return Moment(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

QDateTime dateOf(Moment moment)
{
    return QDateTime::fromMSecsSinceEpoch(moment.time_since_epoch().count()).toLocalTime();
}

void setClock(const QDateTime& now)
{
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    AutoDeletion::SetClock([when] { return when; });
}

// The modification date of the thing at path itself (never followed).
QDateTime mtimeOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
}

void setMtime(const std::string& path, const QDateTime& when)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// An item and, when recordDate is given, its record, as a mover leaves them;
// the record says the item was trashed at trashedAt (local time).
void plant(const std::string& trash, const std::string& name, std::optional<QDateTime> recordDate,
           const QDateTime& itemDate = ownDate, const std::string& trashedAt = "2026-11-01T00:00:00")
{
    run("mkdir -p " + quote(trash + "/files") + " " + quote(trash + "/info"));
    writeFile(trash + "/files/" + name, "data");
    setMtime(trash + "/files/" + name, itemDate);
    if (recordDate) {
        const std::string record = trash + "/info/" + name + ".trashinfo";
        writeFile(record, "[Trash Info]\nPath=/somewhere/item\nDeletionDate=" + trashedAt + "\n");
        setMtime(record, *recordDate);
    }
}

class AutoDeletionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        ensureApplication();
    }

    void SetUp() override { Failures::Clear(); }

    void TearDown() override
    {
        AutoDeletion::SetClock({});
        Failures::Clear();
    }

    std::string files(const std::string& name) const { return home.homeTrash() + "/files/" + name; }
    std::string record(const std::string& name) const { return home.homeTrash() + "/info/" + name + ".trashinfo"; }

    void passAt(const QDateTime& now, int days)
    {
        setClock(now);
        AutoDeletion::AgePass(days);
    }

    TempHome home;
};

// ---------------------------------------------------------------------------
// The stamp.

TEST_F(AutoDeletionTest, OnlyTwoMinutesTwoSecondsPastTwoReadsAsAStamp)
{
    EXPECT_TRUE(AutoDeletion::IsStamped(momentOf(at(2026, 1, 1, 2, 2, 2))));
    // "12222", "2222", "2022", "20202": near, and not stamps.
    for (const QDateTime& near : {at(2026, 1, 1, 12, 22, 2), at(2026, 1, 1, 22, 2, 2), at(2026, 1, 1, 20, 2, 2),
                                  at(2026, 1, 1, 2, 2, 20), at(2026, 1, 1, 2, 20, 2), at(2026, 1, 1, 2, 2, 3)})
        EXPECT_FALSE(AutoDeletion::IsStamped(momentOf(near))) << near.toString(Qt::ISODate).toStdString();
}

TEST_F(AutoDeletionTest, StampLiesOnTheCalendarDayDaysLater)
{
    struct Case {
        QDateTime now;
        int days;
        QDateTime stamp;
    } cases[] = {
        {mondayLate, 1, tuesdayStamp},
        {at(2026, 12, 7, 0, 0, 1), 1, tuesdayStamp},
        {mondayLate, 0, at(2026, 12, 7, 2, 2, 2)},
        {mondayLate, -3, at(2026, 12, 7, 2, 2, 2)},
        {mondayLate, 10, at(2026, 12, 17, 2, 2, 2)},
        // A day of 23 hours: still the next calendar day.
        {at(2026, 3, 7, 23, 59, 0), 2, at(2026, 3, 9, 2, 2, 2)},
        // 02:02:02 does not exist on 8 March here; the next day's does.
        {at(2026, 3, 7, 23, 59, 0), 1, at(2026, 3, 9, 2, 2, 2)},
        // Past the days a 32-bit count of seconds holds: held there.
        {mondayLate, 2147483647, at(2026, 12, 7, 2, 2, 2).addDays(24855)},
    };
    for (const Case& c : cases) {
        const Moment stamp = AutoDeletion::StampFor(momentOf(c.now), c.days);
        EXPECT_EQ(dateOf(stamp), c.stamp) << c.now.toString(Qt::ISODate).toStdString() << " + " << c.days;
        EXPECT_TRUE(AutoDeletion::IsStamped(stamp));
    }
}

// ---------------------------------------------------------------------------
// One pass, one item.

struct OnePass {
    const char* name;
    int days;
    std::optional<QDateTime> recordDate;   // none: the item has no record
    QDateTime itemDate;
    bool deleted;
    std::optional<QDateTime> recordAfter;  // the record's date when kept
    const char* trashedAt = "2026-11-01T00:00:00";   // the record's DeletionDate
};

void PrintTo(const OnePass& c, std::ostream* out) { *out << c.name; }

class OnePassTest : public AutoDeletionTest, public ::testing::WithParamInterface<OnePass> {};

TEST_P(OnePassTest, JudgesTheItemByItsRecordAndNeverTouchesItsOwnDate)
{
    const OnePass& c = GetParam();
    plant(home.homeTrash(), "item", c.recordDate, c.itemDate, c.trashedAt);

    passAt(mondayLate, c.days);

    if (c.deleted) {
        EXPECT_FALSE(exists(files("item")));
        EXPECT_FALSE(exists(record("item"))) << "the record of a deleted item stayed";
    } else {
        ASSERT_TRUE(exists(files("item")));
        EXPECT_EQ(mtimeOf(files("item")), c.itemDate) << "the item's own date changed";
        if (c.recordAfter) {
            EXPECT_EQ(mtimeOf(record("item")), *c.recordAfter);
        }
    }
    EXPECT_FALSE(Failures::Any());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePassTest,
    ::testing::Values(
        OnePass{"FirstSeenIsStampedAndKept", 1, at(2026, 12, 7, 10, 0, 0), ownDate, false, tuesdayStamp},
        OnePass{"NearStampIsStampedAfresh", 1, at(2026, 12, 1, 12, 22, 2), ownDate, false, tuesdayStamp},
        OnePass{"ItemOwnStampDateIsNotTheRecords", 1, at(2026, 12, 7, 10, 0, 0), at(2020, 1, 1, 2, 2, 2), false,
                tuesdayStamp},
        OnePass{"FutureStampIsKept", 1, at(2026, 12, 20, 2, 2, 2), ownDate, false, at(2026, 12, 20, 2, 2, 2)},
        OnePass{"PastStampIsDeletedAtOnce", 10, at(2026, 12, 1, 2, 2, 2), ownDate, true, std::nullopt},
        OnePass{"DaysZeroDeletesAFreshItem", 0, at(2026, 12, 7, 23, 58, 0), ownDate, true, std::nullopt},
        OnePass{"DaysBelowZeroCountAsZero", -5, at(2026, 12, 7, 23, 58, 0), ownDate, true, std::nullopt},
        OnePass{"NoRecordIsNeverStamped", 1, std::nullopt, ownDate, false, std::nullopt},
        OnePass{"NoRecordWithAPastStampOfItsOwn", 1, std::nullopt, at(2020, 1, 1, 2, 2, 2), true, std::nullopt},
        OnePass{"NoRecordAndDaysZero", 0, std::nullopt, ownDate, true, std::nullopt},
        // A stamp written while the clock stood a year back: the item was
        // trashed today, and is not old.
        OnePass{"StampOfAClockAYearBackIsNoOlderThanTheTrashDay", 10, at(2025, 12, 17, 2, 2, 2), ownDate, false,
                at(2025, 12, 17, 2, 2, 2), "2026-12-07T20:00:00"},
        OnePass{"StampBeforeTheTrashDayWaitsForTheDaysFromIt", 3, at(2026, 12, 5, 2, 2, 2), ownDate, false,
                at(2026, 12, 5, 2, 2, 2), "2026-12-06T10:00:00"},
        OnePass{"StampAndTheDaysFromTheTrashDayBothPast", 3, at(2026, 12, 5, 2, 2, 2), ownDate, true, std::nullopt,
                "2026-12-04T02:02:01"}),
    [](const ::testing::TestParamInfo<OnePass>& info) { return std::string(info.param.name); });

// Days 1, an item first seen at 23:59 on Monday: stamped Tuesday 02:02:02,
// kept by a pass at 02:02:01 and at 02:02:02 (the comparison is strict),
// deleted by one at 02:02:03.
TEST_F(AutoDeletionTest, OneDayRunsToTwoMinutesTwoSecondsPastTwoTheNextDay)
{
    plant(home.homeTrash(), "item", at(2026, 12, 7, 23, 58, 30));

    passAt(mondayLate, 1);
    EXPECT_EQ(mtimeOf(record("item")), tuesdayStamp);

    for (const QDateTime& keptAt : {at(2026, 12, 8, 0, 30, 0), at(2026, 12, 8, 2, 2, 1), tuesdayStamp}) {
        passAt(keptAt.addMSecs(999), 1);
        EXPECT_TRUE(exists(files("item"))) << "deleted at " << keptAt.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(mtimeOf(record("item")), tuesdayStamp) << "stamped again";
    }

    passAt(at(2026, 12, 8, 2, 2, 3), 1);
    EXPECT_FALSE(exists(files("item")));
    EXPECT_FALSE(exists(record("item")));
    EXPECT_FALSE(Failures::Any());
}

// FAT keeps times in local time, to two seconds: the stamp holds there too.
TEST_F(AutoDeletionTest, StampHoldsOnAFatVolume)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    std::unique_ptr<LoopVolume> volume;
    try {
        volume = std::make_unique<LoopVolume>(16, "vfat");
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).find("unknown filesystem type") != std::string::npos)
            GTEST_SKIP() << "this kernel has no FAT";
        throw;
    }
    const std::string trash = volume->mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "item", at(2026, 12, 7, 9, 0, 0), at(2021, 5, 5, 10, 11, 12));

    passAt(mondayLate, 1);
    EXPECT_EQ(mtimeOf(trash + "/info/item.trashinfo"), tuesdayStamp);
    passAt(at(2026, 12, 8, 2, 2, 1), 1);
    EXPECT_TRUE(exists(trash + "/files/item"));
    passAt(at(2026, 12, 8, 2, 2, 3), 1);
    EXPECT_FALSE(exists(trash + "/files/item"));
    EXPECT_FALSE(exists(trash + "/info/item.trashinfo"));
    EXPECT_FALSE(Failures::Any());
}

TEST_F(AutoDeletionTest, ExpiredFolderGoesWholeWhateverItsContentsDates)
{
    plant(home.homeTrash(), "kept", at(2026, 12, 1, 9, 0, 0));
    run("mkdir -p " + quote(files("folder/deep")) + " && echo x > " + quote(files("folder/deep/new")));
    writeFile(record("folder"), "[Trash Info]\nPath=/somewhere/folder\nDeletionDate=2026-11-01T00:00:00\n");
    setMtime(record("folder"), at(2026, 12, 5, 2, 2, 2));
    setMtime(files("folder/deep/new"), at(2027, 1, 1, 2, 2, 2));

    passAt(mondayLate, 3);

    EXPECT_FALSE(exists(files("folder")));
    EXPECT_FALSE(exists(record("folder")));
    EXPECT_TRUE(exists(files("kept")));
}

// ---------------------------------------------------------------------------
// Bad input and safety.

TEST_F(AutoDeletionTest, OddNamesAreStampedAndDeletedAsThemselves)
{
    const std::vector<std::string> names = {"with space", "quote'\"", "dollar $HOME", "back`tick`", "star *",
                                            "new\nline", "bad \xff\xfe utf8", "-rf"};
    for (const std::string& name : names)
        plant(home.homeTrash(), name, at(2026, 12, 7, 9, 0, 0));
    writeFile(home.path() + "/-rf", "a bystander");

    passAt(mondayLate, 1);
    for (const std::string& name : names) {
        EXPECT_EQ(mtimeOf(record(name)), tuesdayStamp) << name;
        EXPECT_EQ(mtimeOf(files(name)), ownDate) << name;
    }

    passAt(at(2026, 12, 8, 3, 0, 0), 1);
    for (const std::string& name : names) {
        EXPECT_FALSE(exists(files(name))) << name;
        EXPECT_FALSE(exists(record(name))) << name;
    }
    EXPECT_TRUE(exists(home.path() + "/-rf"));
    EXPECT_FALSE(Failures::Any());
}

TEST_F(AutoDeletionTest, LinksAreJudgedAndDeletedAsLinks)
{
    TempDir outside;
    writeFile(outside / "precious", "keep me");
    run("mkdir -p " + quote(outside / "folder") + " && echo x > " + quote(outside / "folder/inside"));
    setMtime(outside / "precious", ownDate);
    plant(home.homeTrash(), "plain", at(2026, 12, 7, 9, 0, 0));
    // A link to a file and a link to a folder, both trashed with records.
    run("ln -s " + quote(outside / "precious") + " " + quote(files("to file")) + " && ln -s " +
        quote(outside / "folder") + " " + quote(files("to folder")));
    for (const char* name : {"to file", "to folder"}) {
        writeFile(record(name), "[Trash Info]\nPath=/somewhere/link\nDeletionDate=2026-12-01T00:00:00\n");
        setMtime(record(name), at(2026, 12, 1, 2, 2, 2));
    }
    // A record that is a link: never stamped through; its item is judged by
    // its own date.
    writeFile(files("linked record"), "data");
    setMtime(files("linked record"), ownDate);
    run("ln -s " + quote(outside / "precious") + " " + quote(record("linked record")));

    passAt(mondayLate, 1);

    EXPECT_FALSE(exists(files("to file")));
    EXPECT_FALSE(exists(files("to folder")));
    EXPECT_EQ(readFile(outside / "precious"), "keep me");
    EXPECT_EQ(mtimeOf(outside / "precious"), ownDate) << "a stamp went through a link";
    EXPECT_TRUE(exists(outside / "folder/inside"));
    EXPECT_TRUE(exists(files("linked record")));
    EXPECT_EQ(mtimeOf(files("linked record")), ownDate);
    EXPECT_EQ(mtimeOf(record("plain")), tuesdayStamp);
}

TEST_F(AutoDeletionTest, FilesFolderThatIsALinkIsNotWalked)
{
    TempDir outside;
    writeFile(outside / "victim", "keep me");
    setMtime(outside / "victim", at(2020, 1, 1, 2, 2, 2));
    run("mkdir -p " + quote(home.homeTrash() + "/info") + " && ln -s " + quote(outside.path()) + " " +
        quote(home.homeTrash() + "/files"));
    writeFile(record("victim"), "[Trash Info]\nPath=/somewhere/victim\nDeletionDate=2020-01-01T00:00:00\n");

    passAt(mondayLate, 0);
    setClock(mondayLate);
    AutoDeletion::ResetTrashDates();

    EXPECT_TRUE(exists(outside / "victim"));
    EXPECT_EQ(mtimeOf(outside / "victim"), at(2020, 1, 1, 2, 2, 2));
}

// The pass yields between items: whatever another program removes meanwhile
// is skipped, and the pass goes on.
TEST_F(AutoDeletionTest, ItemsThatVanishMidPassAreSkipped)
{
    for (const char* name : {"a", "b", "c", "d"})
        plant(home.homeTrash(), name, at(2026, 12, 1, 2, 2, 2));
    // Runs at the first yield, after "d": "a" and its record go, "b" loses
    // only its record, then "c" is gone.
    QTimer::singleShot(0, [this] {
        run("rm -f " + quote(files("a")) + " " + quote(record("a")) + " " + quote(record("b")) + " " +
            quote(files("c")));
    });

    passAt(mondayLate, 1);

    EXPECT_FALSE(exists(files("d")));
    EXPECT_FALSE(exists(files("a")));
    // Without its record, "b" is judged by its own date, which is no stamp.
    EXPECT_TRUE(exists(files("b")));
    EXPECT_FALSE(Failures::Any());
}

// A mount inside the trash is another file system: nothing below it is
// touched, the folder holding it stays with its record, and the user hears.
TEST_F(AutoDeletionTest, NothingIsDeletedAcrossAMountInsideTheTrash)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    plant(home.homeTrash(), "plain", at(2026, 12, 1, 2, 2, 2));
    TempDir mounted;
    writeFile(mounted / "precious", "keep me");
    const std::string holder = files("holder");
    run("mkdir -p " + quote(holder + "/mnt") + " && echo x > " + quote(holder + "/beside"));
    writeFile(record("holder"), "[Trash Info]\nPath=/somewhere/holder\nDeletionDate=2026-11-01T00:00:00\n");
    ASSERT_EQ(run("mount --bind " + quote(mounted.path()) + " " + quote(holder + "/mnt")).status, 0);
    struct Unmount {
        std::string at;
        ~Unmount() { run("umount " + quote(at)); }
    } unmount{holder + "/mnt"};

    ensureApplication();
    App app;
    app.AutoDeleteExecute = true;
    app.AutoDeleteDays = 0;
    app.AutoDeleteFull = 101;
    setClock(mondayLate);
    DialogAnswerer answers({"OK"});
    app.AutoDeleteMethod();

    EXPECT_EQ(readFile(mounted / "precious"), "keep me");
    EXPECT_TRUE(exists(holder + "/mnt"));
    EXPECT_TRUE(exists(record("holder"))) << "the record of an item that stayed went";
    EXPECT_FALSE(exists(files("plain")));
    EXPECT_FALSE(exists(holder + "/beside"));
    ASSERT_TRUE(Failures::Any());
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Quillon Alert");
    EXPECT_NE(answers.seen()[0].message.find("Automatic deletion left an item in the trash:"), std::string::npos);
    EXPECT_NE(answers.seen()[0].message.find(holder + "/mnt"), std::string::npos) << answers.seen()[0].message;
}

// A record whose date cannot be written leaves its item unstamped: kept, not
// judged by the date the record still has, and noted. A locked file inside an
// expired folder keeps the folder and its record.
TEST_F(AutoDeletionTest, WhatCannotBeStampedOrDeletedStaysAndIsNoted)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16);
    ASSERT_TRUE(volume.mounted());
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "locked record", at(2026, 12, 1, 9, 0, 0));
    plant(trash, "expired", at(2026, 12, 1, 2, 2, 2));
    run("mkdir -p " + quote(trash + "/files/holder"));
    writeFile(trash + "/files/holder/locked", "x");
    writeFile(trash + "/info/holder.trashinfo", "[Trash Info]\nPath=/somewhere/holder\nDeletionDate=2026-11-01T00:00:00\n");
    setMtime(trash + "/info/holder.trashinfo", at(2026, 12, 1, 2, 2, 2));
    ASSERT_EQ(run("chattr +i " + quote(trash + "/info/locked record.trashinfo") + " " +
                  quote(trash + "/files/holder/locked")).status, 0);
    struct Unlock {
        std::string paths;
        ~Unlock() { run("chattr -i " + paths); }
    } unlock{quote(trash + "/info/locked record.trashinfo") + " " + quote(trash + "/files/holder/locked")};

    passAt(mondayLate, 1);

    EXPECT_TRUE(exists(trash + "/files/locked record"));
    EXPECT_EQ(mtimeOf(trash + "/info/locked record.trashinfo"), at(2026, 12, 1, 9, 0, 0));
    EXPECT_TRUE(exists(trash + "/files/holder/locked"));
    EXPECT_TRUE(exists(trash + "/info/holder.trashinfo"));
    EXPECT_FALSE(exists(trash + "/files/expired"));
    std::string notes;
    for (const std::string& note : Failures::Notes())
        notes += note + "\n";
    EXPECT_EQ(Failures::Notes().size(), 2u) << notes;
    EXPECT_NE(notes.find("/files/holder/locked: not deleted"), std::string::npos) << notes;
    EXPECT_NE(notes.find("/files/locked record: kept in the trash"), std::string::npos) << notes;
}

// Days 0 with a record that can be neither stamped nor removed: the item
// stays with its record, and the note says so; no record is left whose item
// is gone.
TEST_F(AutoDeletionTest, DaysZeroKeepsAnItemWhoseRecordCannotGo)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16);
    ASSERT_TRUE(volume.mounted());
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "locked record", at(2026, 12, 1, 9, 0, 0));
    plant(trash, "free", at(2026, 12, 1, 9, 0, 0));
    const std::string locked = trash + "/info/locked record.trashinfo";
    ASSERT_EQ(run("chattr +i " + quote(locked)).status, 0);
    struct Unlock {
        std::string path;
        ~Unlock() { run("chattr -i " + quote(path)); }
    } unlock{locked};

    passAt(mondayLate, 0);

    EXPECT_TRUE(exists(trash + "/files/locked record")) << "deleted, and its record stayed";
    EXPECT_TRUE(exists(locked));
    EXPECT_FALSE(exists(trash + "/files/free"));
    EXPECT_FALSE(exists(trash + "/info/free.trashinfo"));
    EXPECT_EQ(run("ls -A " + quote(trash + "/info")).output, "locked record.trashinfo\n") << "a record was left aside";
    ASSERT_EQ(Failures::Notes().size(), 1u);
    EXPECT_NE(Failures::Notes()[0].find("/files/locked record: kept in the trash: its record could not be removed"),
              std::string::npos)
        << Failures::Notes()[0];

    // Emptying the volume's trash (the fullness pass's road) keeps them
    // together too.
    ensureApplication();
    App app;
    app.console().DeleteDiskTrash(FolderItem(volume.mountPoint()));
    EXPECT_TRUE(exists(trash + "/files/locked record")) << "deleted, and its record stayed";
    EXPECT_TRUE(exists(locked));
    EXPECT_EQ(Failures::Notes().size(), 2u);
}

// A launch killed while it deleted an item leaves the item's record set
// aside: the next clean-up puts it back when the item is still there, and
// removes it when the item is gone. A running launch's are left to it.
TEST_F(AutoDeletionTest, RecordsAKilledLaunchSetAsideComeBackOrGo)
{
    const std::string info = home.homeTrash() + "/info/";
    std::string dead = run("sh -c 'echo $$'").output;
    dead.erase(dead.find_last_not_of('\n') + 1);
    const std::string running = std::to_string(::getpid());
    for (const char* name : {"kept", "gone", "under way"})
        plant(home.homeTrash(), name, at(2026, 12, 1, 9, 0, 0));
    ASSERT_EQ(::rename(record("kept").c_str(), (info + "kept.q" + dead).c_str()), 0);
    ASSERT_EQ(::rename(record("gone").c_str(), (info + "gone.q" + dead).c_str()), 0);
    ASSERT_EQ(::unlink(files("gone").c_str()), 0);
    ASSERT_EQ(::rename(record("under way").c_str(), (info + "under way.q" + running).c_str()), 0);

    Scripts::QuillonCleanup();

    EXPECT_EQ(run("ls -A " + quote(info)).output, "kept.trashinfo\nunder way.q" + running + "\n");
    EXPECT_TRUE(exists(files("kept")));
}

// Both passes fail on one locked item: the message counts it once.
TEST_F(AutoDeletionTest, ItemBothPassesFailOnIsCountedOnce)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume volume(16);
    ASSERT_TRUE(volume.mounted());
    const std::string trash = volume.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "locked", at(2026, 12, 1, 9, 0, 0));
    const std::string locked = trash + "/files/locked";
    ASSERT_EQ(run("chattr +i " + quote(locked)).status, 0);
    struct Unlock {
        std::string path;
        ~Unlock() { run("chattr -i " + quote(path)); }
    } unlock{locked};
    // Full: the fullness pass at its default of 100 % empties this trash.
    run("dd if=/dev/zero of=" + quote(volume.mountPoint() + "/filler") + " bs=64k status=none 2>/dev/null");
    ASSERT_EQ(AutoDeletion::UsedPercent(FolderItem(volume.mountPoint())).value_or(-1), 100);
    ensureApplication();
    App app;
    app.AutoDeleteExecute = true;
    app.AutoDeleteDays = 0;
    app.AutoDeleteFull = 100;
    DialogAnswerer answers({"OK"});
    setClock(mondayLate);

    app.AutoDeleteMethod();

    EXPECT_TRUE(exists(locked));
    ASSERT_EQ(answers.seen().size(), 1u);
    const std::string& told = answers.seen()[0].message;
    EXPECT_EQ(told.rfind("Automatic deletion left an item in the trash:\n" + locked + ": ", 0), 0u) << told;
}

TEST_F(AutoDeletionTest, NothingHappensUnlessTheLaunchAskedForIt)
{
    plant(home.homeTrash(), "item", at(2026, 12, 1, 2, 2, 2));
    ensureApplication();
    App app;
    app.AutoDeleteFlag = true;
    app.AutoDeleteDays = 0;
    app.AutoDeleteFull = 0;
    setClock(mondayLate);
    app.AutoDeleteMethod();
    EXPECT_TRUE(exists(files("item")));
    EXPECT_EQ(mtimeOf(record("item")), at(2026, 12, 1, 2, 2, 2));
}

// ---------------------------------------------------------------------------
// The reset.

TEST_F(AutoDeletionTest, ResetGivesEveryRecordTheClocksTimeAndNoItemItsOwn)
{
    plant(home.homeTrash(), "stamped", at(2026, 12, 20, 2, 2, 2));
    plant(home.homeTrash(), "fresh", at(2026, 12, 7, 9, 0, 0));
    TempDir outside;
    writeFile(outside / "target", "x");
    setMtime(outside / "target", ownDate);
    run("ln -s " + quote(outside / "target") + " " + quote(record("linked")));
    writeFile(files("linked"), "data");

    const QDateTime resetAt = at(2026, 12, 8, 14, 5, 9);
    setClock(resetAt);
    AutoDeletion::ResetTrashDates();

    EXPECT_EQ(mtimeOf(record("stamped")), resetAt);
    EXPECT_EQ(mtimeOf(record("fresh")), resetAt);
    EXPECT_EQ(mtimeOf(files("stamped")), ownDate);
    EXPECT_EQ(mtimeOf(outside / "target"), ownDate);

    // The next pass stamps each afresh, from its own day.
    passAt(at(2026, 12, 8, 15, 0, 0), 2);
    EXPECT_EQ(mtimeOf(record("stamped")), at(2026, 12, 10, 2, 2, 2));
}

// ---------------------------------------------------------------------------
// A restored item comes back with its own date.

TEST_F(AutoDeletionTest, ItemRestoredAfterAPassKeepsItsOwnDate)
{
    const std::string folder = home.path() + "/documents";
    run("mkdir -p " + quote(folder));
    const std::string file = folder + "/report one.txt";
    writeFile(file, "contents");
    setMtime(file, ownDate);
    ASSERT_TRUE(MoveToTrash(FolderItem(file)).isOk());
    ASSERT_FALSE(exists(file));

    AutoDeletion::AgePass(10);   // the system's own clock
    EXPECT_TRUE(AutoDeletion::IsStamped(momentOf(mtimeOf(record("report one.txt")))));

    const CommandResult restored = run("cd " + quote(folder) + " && echo 0 | trash-restore 2>&1");
    ASSERT_TRUE(exists(file)) << restored.output;
    EXPECT_EQ(readFile(file), "contents");
    EXPECT_EQ(mtimeOf(file), ownDate);
}

// ---------------------------------------------------------------------------
// The fullness pass, on real volumes.

TEST_F(AutoDeletionTest, UsedPercentOfWhatHasNoSizeIsNone)
{
    EXPECT_EQ(AutoDeletion::UsedPercent(FolderItem()), std::nullopt);
    EXPECT_EQ(AutoDeletion::UsedPercent(FolderItem("/no/such/volume")), std::nullopt);
    EXPECT_EQ(AutoDeletion::UsedPercent(FolderItem("/proc")), std::nullopt);   // a size of 0
    const int root = AutoDeletion::UsedPercent(FolderItem("/")).value_or(-1);
    EXPECT_GE(root, 0);
    EXPECT_LE(root, 100);
}

struct Fullness {
    const char* name;
    int offset;   // the setting: the full volume's percentage plus this
    int fixed;    // or this setting, when not -1
    bool emptied;
};

void PrintTo(const Fullness& c, std::ostream* out) { *out << c.name; }

class FullnessTest : public AutoDeletionTest, public ::testing::WithParamInterface<Fullness> {};

TEST_P(FullnessTest, FullVolumeHasItsWholeTrashEmptied)
{
    QUILLON_SKIP_WITHOUT_LOOP();
    LoopVolume full(16);
    LoopVolume roomy(16);
    ASSERT_TRUE(full.mounted() && roomy.mounted());
    const std::string trash = full.mountPoint() + "/.Trash-" + std::to_string(::getuid());
    plant(trash, "stamped later", at(2030, 1, 1, 2, 2, 2));
    plant(trash, "no record", std::nullopt);
    run("mkdir -p " + quote(trash + "/files/folder/inner") + " && echo x > " +
        quote(trash + "/files/folder/inner/f"));
    run("dd if=/dev/zero of=" + quote(full.mountPoint() + "/filler") + " bs=1M count=13 status=none");
    const int percent = AutoDeletion::UsedPercent(FolderItem(full.mountPoint())).value_or(-1);
    ASSERT_GE(percent, 80);
    ASSERT_GT(percent, AutoDeletion::UsedPercent(FolderItem(roomy.mountPoint())).value_or(101));
    const Fullness& c = GetParam();
    const int setting = c.fixed >= 0 ? c.fixed : percent + c.offset;
    ensureApplication();
    App app;
    AutoDeletion::FullnessPass(setting, app.console());

    EXPECT_EQ(!exists(trash + "/files/stamped later"), c.emptied);
    EXPECT_EQ(!exists(trash + "/files/no record"), c.emptied);
    EXPECT_EQ(!exists(trash + "/files/folder"), c.emptied);
    EXPECT_EQ(!exists(trash + "/info/stamped later.trashinfo"), c.emptied);
    EXPECT_TRUE(exists(full.mountPoint() + "/filler"));
    EXPECT_FALSE(exists(roomy.mountPoint() + "/.Trash-" + std::to_string(::getuid())))
        << "a trash was made to be emptied";
    EXPECT_FALSE(Failures::Any());
}

INSTANTIATE_TEST_SUITE_P(Cases, FullnessTest,
                         ::testing::Values(Fullness{"AtItsPercentage", 0, -1, true},
                                           Fullness{"BelowItsPercentage", -5, -1, true},
                                           Fullness{"AboveItsPercentage", 1, -1, false},
                                           Fullness{"OverAHundred", 0, 101, false}),
                         [](const ::testing::TestParamInfo<Fullness>& info) { return std::string(info.param.name); });

} // namespace
