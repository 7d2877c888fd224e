// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/AutoDeletion.h"

#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/Scripts.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::AutoDeletion {
namespace {

// The most days whose seconds fit a 32-bit count; the stamp stays within
// the dates every file system here can hold.
constexpr std::int32_t kMostDays = 24855;

TrashClock& clock()
{
    static TrashClock own;
    return own;
}

// A folder of a trash we walk: a real folder (lstat: a link to a folder is
// not one, so a walk never leaves the trash through it).
bool isRealFolder(const FolderItem& folder)
{
    struct stat st {};
    return !folder.IsNone() && ::lstat(folder.PosixPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const FolderItem& file)
{
    struct stat st {};
    return ::lstat(file.PosixPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Known gone: an item that cannot be looked at may be there, and keeps its
// record.
bool isGone(const FolderItem& item)
{
    Status unknown;
    return TrashItemKnownGone(item, unknown);
}

// The modification time of the item itself, in whole seconds; none when it
// is gone.
std::optional<std::time_t> dateOf(const FolderItem& item)
{
    struct stat st {};
    if (::lstat(item.PosixPath().c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mtim.tv_sec;
}

// Hour, minute and second without leading zeros, run together, read "222"
// only at 02:02:02. localtime_r, unlike Qt's local-time conversion, does not
// look the zone up again on every call: a pass reads two dates an item.
bool stampedAt(std::time_t seconds)
{
    struct tm local {};
    if (!::localtime_r(&seconds, &local))
        return false;
    return local.tm_hour == 2 && local.tm_min == 2 && local.tm_sec == 2;
}

std::time_t nowSeconds()
{
    const auto now = clock() ? clock()() : std::chrono::system_clock::now();
    return static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
}

// The stamp of an item first seen at now: the calendar day days later, at
// 02:02:02 local time; where a clock change skips that time that day (it
// would not read as a stamp), the next day's 02:02:02.
std::time_t stampSeconds(std::time_t now, std::int32_t days)
{
    days = std::clamp<std::int32_t>(days, 0, kMostDays);
    struct tm local {};
    ::localtime_r(&now, &local);
    for (int later = 0;; ++later) {
        struct tm stamp = local;
        stamp.tm_mday += days + later;
        stamp.tm_hour = 2;
        stamp.tm_min = 2;
        stamp.tm_sec = 2;
        stamp.tm_isdst = -1;
        const std::time_t seconds = ::mktime(&stamp);
        if (stampedAt(seconds) || later == 1)
            return seconds;
    }
}

// Writes the stamp on the record file itself (utimensat, never through a
// link).
Status writeStamp(const FolderItem& record, std::time_t stamp)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
    if (::utimensat(AT_FDCWD, record.PosixPath().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::fromErrno(record.PosixPath());
    return Status::ok();
}

// Removes the record of an item that left the trash; a record that is not
// a plain file is no record of ours and stays.
void removeRecord(const FolderItem& record)
{
    if (isRegularFile(record))
        (void)::unlink(record.PosixPath().c_str());
}

// Judges one direct child of a trash's files folder; deletes it when it
// expired.
void judge(const TrashDirectory& trash, bool recordsUsable, const FolderItem& item, std::int32_t days)
{
    const FolderItem record = recordsUsable ? TrashRecordOf(trash, item) : FolderItem();
    const bool hasRecord = !record.IsNone() && isRegularFile(record);
    // The date that decides: the record's, else the item's own (never stamped).
    const FolderItem carrier = hasRecord ? record : item;
    std::optional<std::time_t> date = dateOf(carrier);
    if (!date)
        return;   // gone meanwhile
    Status stamped = Status::ok();
    if (hasRecord && !stampedAt(*date)) {
        // Only the record's time changes: a record another program rewrote
        // meanwhile keeps its new contents.
        stamped = writeStamp(record, stampSeconds(nowSeconds(), days));
        // Read back: a stamp that was not written leaves the item unstamped.
        date = dateOf(carrier);
        if (!date)
            return;
    }
    const std::time_t now = nowSeconds();
    bool expired = stampedAt(*date) && *date < now;
    // A stamp written under a clock that was wrong (a year back) is no
    // older than the day the record says the item was trashed: the item
    // expires no earlier than a stamp written on that day would.
    if (expired && hasRecord) {
        if (const std::optional<std::time_t> trashed = TrashRecordDeletionDate(record))
            expired = stampSeconds(*trashed, days) < now;
    }
    if (!(expired || days <= 0)) {
        if (!stamped && stamped.error != ENOENT)
            Failures::Note(item.PosixPath(),
                           "kept in the trash: its expiry date could not be written (" + stamped.reason() + ")");
        return;
    }
    if (isGone(item))
        return;
    // The item and its record go together or stay together: a record that
    // cannot go keeps its item, so that no listing shows an item that is gone.
    FolderItem aside;
    if (hasRecord) {
        const Status setAside = SetTrashRecordAside(record, aside);
        if (!setAside && setAside.error != ENOENT) {
            Failures::Note(item.PosixPath(),
                           "kept in the trash: its record could not be removed (" + setAside.reason() + ")");
            return;
        }
    }
    // Deleted as the item itself (a link as the link), within the trash's
    // own file system; what stays is noted where it failed.
    LibraryModule::DeleteAnyFolderItem(item);
    if (!aside.IsNone()) {
        const bool gone = isGone(item);
        if (const Status settled = SettleTrashRecordAside(record, aside, gone); !settled)
            Failures::Note(record.PosixPath(), std::string(gone ? "the record of a deleted item could not be removed: "
                                                                : "the record of an item kept in the trash could "
                                                                  "not be put back: ") +
                                                   settled.reason());
    }
}

} // namespace

void SetClock(TrashClock clockFunction) { clock() = std::move(clockFunction); }

Moment Now()
{
    const auto now = clock() ? clock()() : std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::milliseconds>(now);
}

bool IsStamped(Moment date)
{
    return stampedAt(static_cast<std::time_t>(SecondsOf(date)));
}

Moment StampFor(Moment now, std::int32_t days)
{
    return Moment(std::chrono::seconds(stampSeconds(static_cast<std::time_t>(SecondsOf(now)), days)));
}

void AgePass(std::int32_t days)
{
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        if (!isRealFolder(trash.files))
            continue;
        const bool recordsUsable = isRealFolder(trash.info);
        // A files/ folder that cannot be read is judged no further (noted
        // where it was listed).
        std::vector<std::string> names;
        if (!ListTrashItems(trash, names))
            continue;
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            judge(trash, recordsUsable, trash.files.Child(*name), days);
            sys::DoEvents();
        }
        sys::DoEvents();
    }
}

std::optional<int> UsedPercent(const FolderItem& volume)
{
    const std::int64_t free = VolumeFreeSize(volume);
    const std::int64_t size = VolumeSize(volume);
    if (size <= 0 || free < 0)
        return std::nullopt;
    return static_cast<int>(100.0 - static_cast<double>(free) / static_cast<double>(size) * 100.0);
}

void FullnessPass(std::int32_t fullPercent, DiskTrashActions& trashes)
{
    for (int i = VolumeCount() - 1; i >= 0; --i) {
        const FolderItem volume = Volume(i);
        // A volume whose sizes cannot be read is not judged full.
        const std::optional<int> percent = UsedPercent(volume);
        if (!volume.IsNone() && percent && fullPercent <= *percent && 0 <= *percent && *percent <= 100) {
            const TrashDirectory trash = TrashDirectoryFor(volume, false);
            if (!trash.top.IsNone() && isRealFolder(trash.files)) {
                // Only the records of items that were there and went: a
                // record written by a move under way has no item yet.
                std::vector<std::string> names;
                if (!ListTrashItems(trash, names))
                    continue;
                trashes.DeleteDiskTrash(trash.files);
                if (isRealFolder(trash.info)) {
                    for (const std::string& name : names) {
                        if (isGone(trash.files.Child(name)))
                            removeRecord(TrashRecordOf(trash, trash.files.Child(name)));
                    }
                }
            }
        }
        sys::DoEvents();
    }
}

void ResetTrashDates()
{
    const Moment now = Now();
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        if (!isRealFolder(trash.info))
            continue;
        const std::vector<FolderItem> records = trash.info.Children();
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            const std::string name = record->Name();
            if (TrashItemNameOfRecord(name) && isRegularFile(*record)) {
                const Status reset = record->SetModificationDate(now);
                if (!reset && reset.error != ENOENT)
                    Failures::Note(record->PosixPath(), "its expiry date could not be reset (" + reset.reason() + ")");
            }
            sys::DoEvents();
        }
        sys::DoEvents();
    }
    try {
        Scripts::QuillonCleanup();
    } catch (...) {
        Failures::NoteException("tidying the trashes");
    }
}

} // namespace quillon::AutoDeletion
