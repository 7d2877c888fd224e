// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The freedesktop.org Trash: the home trash, $topdir/.Trash/$uid and
// $topdir/.Trash-$uid, and moving items into them. Which trash an item goes
// to is worked out under a Placement (platform/Placement.h): the one given,
// or a fresh one for the call.
#include "platform/FolderItem.h"
#include "platform/Status.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillon {

struct TrashDirectory {
    FolderItem top;    // the trash directory itself (holds files/ and info/)
    FolderItem files;  // top/files
    FolderItem info;   // top/info
};

// The trash directory on the item's own file system (see MountPointOf): the
// home trash when that file system holds it, else the trash of the listed
// volume whose mount point that is. With create, made when missing. None
// (top.IsNone()) when the file system has no trash of its own (a tmpfs, a
// mount that is no listed volume, a read-only volume) or none can be made;
// then nothing is created anywhere. Placed as placement has it, or now.
TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create, Placement& placement);
TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create);
// Every trash directory of this user that exists now and may be used: the
// home trash first, then each listed volume's, each once. A trash whose
// files or info is not a real folder of this user (a link, a file, another
// user's) is refused here, so no road lists or deletes through it.
std::vector<TrashDirectory> AllTrashDirectories();
// The trash directories of AllTrashDirectories on the file system that holds
// volume (a shared and a private one may both be there, and the home trash
// on the home volume). None is created.
std::vector<TrashDirectory> TrashDirectoriesOn(const FolderItem& volume);
// The record in info/ of the item named item.Name() in trash.files; none
// when the trash has no info folder.
FolderItem TrashRecordOf(const TrashDirectory& trash, const FolderItem& item);
// The name in files/ of the item whose record is named recordName; none when
// recordName is no record's name (anything else in info/).
std::optional<std::string> TrashItemNameOfRecord(const std::string& recordName);
// When the record says the item was trashed (its DeletionDate, local time,
// in whole seconds); none when the record cannot be read or has no valid
// date.
std::optional<std::time_t> TrashRecordDeletionDate(const FolderItem& record);
// A record goes only when its item is known gone. These two are the only
// answers to that: the names a listing of files/ that succeeded shows, and
// a look at one item that answered "no such file".
//
// The names of the items in trash.files (sorted by their bytes), from one
// listing that succeeded; a files/ folder that is not there holds none.
// When it cannot be listed (no permission, EIO, ESTALE, a link in its
// place) the failure is returned and noted, once a launch: then no item of
// it is gone, and every record of the trash stays.
Status ListTrashItems(const TrashDirectory& trash, std::vector<std::string>& names);
// True only when one look at the item itself (lstat) answered ENOENT. Any
// other failure (EACCES, EIO, ESTALE) is put in unknown, and the item counts
// as there; unknown is a success when the item was seen.
bool TrashItemKnownGone(const FolderItem& item, Status& unknown);
// Sets the record of an item about to be deleted from the trash aside: it
// is renamed, in its info folder, to a name no trash reader lists, so that
// the item and its record go together or stay together. Fails, changing
// nothing, when the record could not be removed (a locked record, a
// read-only info folder); then the item must stay too.
Status SetTrashRecordAside(const FolderItem& record, FolderItem& aside);
// Once the item's deletion is over: the set-aside record is removed when
// the item is gone (TrashItemKnownGone), else put back under its own name.
Status SettleTrashRecordAside(const FolderItem& record, const FolderItem& aside, bool itemGone);
// The records a launch killed in the middle of a deletion left aside:
// removed when their item is known gone, else put back (unless a record of
// that name is there). Those of a launch still running are left to it.
void RecoverTrashRecordsSetAside(const TrashDirectory& trash);
// True when item is a trash directory, its files or info folder, or lies
// inside one of them. Placed as placement has it, or now.
bool IsInsideTrash(const FolderItem& item, Placement& placement);
bool IsInsideTrash(const FolderItem& item);
// Moves the item itself (a link as the link) into TrashDirectoryFor(item):
// its record, with the whole original path, is complete and on disk
// before the item moves, and nothing already in the trash is replaced (the
// item gets a trash name of its own, shortened where its record's name would
// be too long). On failure the item is where it was, no record is left, and
// the error says why: EBUSY for a mount point or an item holding one anywhere
// below it, EROFS for a read-only volume, ENOTSUP when its file system has no
// trash, EINVAL for the trash itself, a part of it or a folder holding it,
// else what the system said (ENOSPC for a full volume, EACCES where the trash
// cannot be made, ...). Placed as placement has it, or now.
Status MoveToTrash(const FolderItem& item, Placement& placement);
Status MoveToTrash(const FolderItem& item);

// The records PrepareTrashRecords wrote ahead for a drop's items, by the
// item's path. They belong to the drop, not to a placement: a drop that
// places its items afresh keeps them. Those whose item was not moved are
// removed by Discard, at the latest when this ends.
class TrashRecordsAhead {
public:
    TrashRecordsAhead();
    ~TrashRecordsAhead();
    TrashRecordsAhead(const TrashRecordsAhead&) = delete;
    TrashRecordsAhead& operator=(const TrashRecordsAhead&) = delete;
    // Removes the records whose items were not moved.
    void Discard();

    // Known only inside the platform layer.
    struct Records;
    Records& records() { return *m_records; }

private:
    std::unique_ptr<Records> m_records;
};

// Writes ahead the records of items about to be moved, and makes them all
// durable with one round of flushes instead of two flushes an item: the
// MoveToTrash given ahead then moves such an item at once, under its
// record's name, if it is still the same item and its trash the same. Items
// that could not be prepared are left to MoveToTrash's own road.
void PrepareTrashRecords(const std::vector<FolderItem>& items, Placement& placement, TrashRecordsAhead& ahead);
// MoveToTrash, taking the record ahead wrote for the item where there is one.
Status MoveToTrash(const FolderItem& item, Placement& placement, TrashRecordsAhead& ahead);
// The same for an item the caller has just looked at (no question or other
// wait since): the move goes on from that look instead of taking its own.
Status MoveToTrash(const FolderItem& item, const ItemLook& look, Placement& placement, TrashRecordsAhead& ahead);

// The clock that dates the records (DeletionDate, in local time); tests set a
// clock of their own. An empty function brings back the system clock.
using TrashClock = std::function<std::chrono::system_clock::time_point()>;
void SetTrashClock(TrashClock clock);

} // namespace quillon
