#include "maintenance/AutoDeletion.h"

#include "app/App.h"
#include "app/Console.h"
#include "app/Failures.h"
#include "app/LibraryModule.h"
#include "app/Scripts.h"
#include "platform/System.h"
#include "platform/Volumes.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::AutoDeletion {
namespace {

constexpr const char* kRecordSuffix = ".trashinfo";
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

bool isGone(const FolderItem& item)
{
    struct stat st {};
    return ::lstat(item.PosixPath().c_str(), &st) != 0 && errno == ENOENT;
}

// The modification date of the item itself, to the second; invalid when it
// is gone.
QDateTime dateOf(const FolderItem& item)
{
    struct stat st {};
    if (::lstat(item.PosixPath().c_str(), &st) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime();
}

FolderItem recordOf(const TrashDirectory& trash, const std::string& trashName)
{
    return trash.info.Child(trashName + kRecordSuffix);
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
    const FolderItem record = recordsUsable ? recordOf(trash, item.Name()) : FolderItem();
    const bool hasRecord = !record.IsNone() && isRegularFile(record);
    // The date that decides: the record's, else the item's own (never stamped).
    const FolderItem carrier = hasRecord ? record : item;
    QDateTime date = dateOf(carrier);
    if (!date.isValid())
        return;   // gone meanwhile
    if (hasRecord && !IsStamped(date)) {
        // The time is set on the record file itself (never through a link);
        // a record another program rewrote meanwhile keeps its new contents.
        const Status stamped = record.SetModificationDate(StampFor(Now(), days));
        if (!stamped && stamped.error != ENOENT)
            Failures::Note(item.PosixPath(),
                           "kept in the trash: its expiry date could not be written (" + stamped.reason() + ")");
        // Read back: a stamp that was not written leaves the item unstamped.
        date = dateOf(carrier);
        if (!date.isValid())
            return;
    }
    const bool expired = IsStamped(date) && date.toSecsSinceEpoch() < Now().toSecsSinceEpoch();
    if (!(expired || days <= 0))
        return;
    if (isGone(item))
        return;
    // Deleted as the item itself (a link as the link), within the trash's
    // own file system; what stays is noted where it failed.
    LibraryModule::DeleteAnyFolderItem(item);
    if (isGone(item) && hasRecord)
        removeRecord(record);
}

std::vector<std::string> namesIn(const FolderItem& folder)
{
    std::vector<std::string> names;
    for (const FolderItem& child : folder.Children())
        names.push_back(child.Name());
    return names;
}

} // namespace

void SetClock(TrashClock clockFunction) { clock() = std::move(clockFunction); }

QDateTime Now()
{
    const auto now = clock() ? clock()() : std::chrono::system_clock::now();
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime();
}

bool IsStamped(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const QTime time = date.toLocalTime().time();
    const std::string text =
        std::to_string(time.hour()) + std::to_string(time.minute()) + std::to_string(time.second());
    return text == "222";
}

QDateTime StampFor(const QDateTime& now, std::int32_t days)
{
    days = std::clamp<std::int32_t>(days, 0, kMostDays);
    const QDate day = now.toLocalTime().date().addDays(days);
    QDateTime stamp(day, QTime(2, 2, 2), Qt::LocalTime);
    // Where a clock change skips 02:02:02 that day, a stamp would not read as
    // one; the next day's 02:02:02 does.
    if (!stamp.isValid() || !IsStamped(stamp))
        stamp = QDateTime(day.addDays(1), QTime(2, 2, 2), Qt::LocalTime);
    return stamp;
}

void AgePass(std::int32_t days)
{
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        if (!isRealFolder(trash.files))
            continue;
        const bool recordsUsable = isRealFolder(trash.info);
        const std::vector<FolderItem> items = trash.files.Children();
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
            judge(trash, recordsUsable, *item, days);
            sys::DoEvents();
        }
        sys::DoEvents();
    }
}

int UsedPercent(const FolderItem& volume)
{
    const std::int64_t free = VolumeFreeSize(volume);
    const std::int64_t size = VolumeSize(volume);
    if (size <= 0 || free < 0)
        return -1;
    return static_cast<int>(100.0 - static_cast<double>(free) / static_cast<double>(size) * 100.0);
}

void FullnessPass(std::int32_t fullPercent, Console& console)
{
    for (int i = VolumeCount() - 1; i >= 0; --i) {
        const FolderItem volume = Volume(i);
        const int percent = UsedPercent(volume);
        if (!volume.IsNone() && fullPercent <= percent && 0 <= percent && percent <= 100) {
            const TrashDirectory trash = TrashDirectoryFor(volume, false);
            if (!trash.top.IsNone() && isRealFolder(trash.files)) {
                // Only the records of items that were there and went: a
                // record written by a move under way has no item yet.
                const std::vector<std::string> names = namesIn(trash.files);
                console.DeleteDiskTrash(trash.files);
                if (isRealFolder(trash.info)) {
                    for (const std::string& name : names) {
                        if (isGone(trash.files.Child(name)))
                            removeRecord(recordOf(trash, name));
                    }
                }
            }
        }
        sys::DoEvents();
    }
}

void ResetTrashDates()
{
    const QDateTime now = Now();
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        if (!isRealFolder(trash.info))
            continue;
        const std::vector<FolderItem> records = trash.info.Children();
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            const std::string name = record->Name();
            const std::size_t suffix = std::strlen(kRecordSuffix);
            const bool isRecordName =
                name.size() > suffix && name.compare(name.size() - suffix, suffix, kRecordSuffix) == 0;
            if (isRecordName && isRegularFile(*record)) {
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
    }
}

} // namespace quillon::AutoDeletion

namespace quillon {

namespace {

// The pass runs on the way out, after the launch's own action: what it could
// not do is told in one message, as the trash's own failures are.
void tellPassFailures(const std::vector<std::string>& failures)
{
    if (failures.empty())
        return;
    constexpr std::size_t named = 5;
    std::string text = failures.size() == 1
                           ? std::string("Automatic deletion could not delete an item from the trash:")
                           : "Automatic deletion could not delete " + std::to_string(failures.size()) +
                                 " items from the trash:";
    for (std::size_t i = 0; i < failures.size() && i < named; ++i)
        text += "\n" + failures[i];
    if (failures.size() > named)
        text += "\n... and " + std::to_string(failures.size() - named) + " more.";
    ImplicitWindow<OptionDialog>::get().Ask(text, "note", "D:OK", "Quillon Alert", true);
}

} // namespace

void App::AutoDeleteMethod()
{
    if (!AutoDeleteExecute)
        return;
    const std::size_t notedBefore = Failures::Notes().size();
    try {
        AutoDeletion::AgePass(AutoDeleteDays);
        AutoDeletion::FullnessPass(AutoDeleteFull, console());
        Scripts::QuillonCleanup();
    } catch (const std::exception& error) {
        Failures::Note("automatic deletion", std::string("stopped: ") + error.what());
    } catch (...) {
        Failures::Note("automatic deletion", "stopped by an unexpected error");
    }
    const std::vector<std::string>& notes = Failures::Notes();
    try {
        tellPassFailures({notes.begin() + static_cast<std::ptrdiff_t>(std::min(notedBefore, notes.size())),
                          notes.end()});
    } catch (...) {
    }
}

} // namespace quillon
