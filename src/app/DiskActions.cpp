// SPDX-License-Identifier: GPL-3.0-or-later
// Emptying one volume's Trash, and telling a rewritable optical disc. The
// roads that need windows (shredding, deleting as root, erasing the disc)
// are in src/windows/DiskRoads.cpp.
#include "app/App.h"

#include "app/Console.h"
#include "app/Windows.h"
#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/OpticalDisc.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <cstring>

namespace quillon {

namespace {

// Anything at the item's place, a dangling link included.
bool present(const FolderItem& item)
{
    return item.Exists() || item.IsSymlink();
}

// Deletes an item of the trash with its record: they go together or stay
// together, so that no listing shows an item that is gone. An item whose
// record cannot go (a locked record, a read-only info folder) stays.
void deleteWithItsRecord(const TrashDirectory& trash, const FolderItem& item)
{
    const FolderItem record = TrashRecordOf(trash, item);
    FolderItem aside;
    if (!record.IsNone() && present(record)) {
        const Status setAside = SetTrashRecordAside(record, aside);
        if (!setAside && setAside.error != ENOENT) {
            Failures::Note(item.PosixPath(), "not deleted: its record could not be removed: " + setAside.reason());
            return;
        }
    }
    LibraryModule::DeleteAnyFolderItem(item);
    if (aside.IsNone())
        return;
    // An item that cannot be looked at may be there: its record comes back
    // (the deletion noted why the item stayed).
    Status unknown;
    const bool gone = TrashItemKnownGone(item, unknown);
    if (const Status settled = SettleTrashRecordAside(record, aside, gone); !settled)
        Failures::Note(record.PosixPath(), std::string(gone ? "the record of a deleted item could not be removed: "
                                                            : "the record of an item kept in the trash could not "
                                                              "be put back: ") +
                                               settled.reason());
}

} // namespace

void Console::DeleteDiskTrash(const FolderItem& item)
{
    try {
        for (const TrashDirectory& trash : TrashDirectoriesOn(item)) {
            // Listed once, taken from the last to the first; each one that
            // cannot be deleted is noted where it failed and the walk goes on.
            // A files/ folder that cannot be read keeps all it holds (noted
            // where it was listed).
            std::vector<std::string> names;
            if (!ListTrashItems(trash, names))
                continue;
            for (auto name = names.rbegin(); name != names.rend(); ++name) {
                deleteWithItsRecord(trash, trash.files.Child(*name));
                sys::DoEvents();
            }
        }
    } catch (const std::exception& error) {
        Failures::Note(item.PosixPath(), std::string("the trash was not emptied: ") + error.what());
    } catch (...) {
        Failures::Note(item.PosixPath(), "the trash was not emptied: an unexpected error");
    }
}

bool Console::IsACDRW(const FolderItem& item)
{
    if (!item.IsMountedVolume())
        return false;
    const std::string device = VolumeDevice(item);
    return !device.empty() && ShowsRewritableMedium(UdevProperties(device)) && item.Locked();
}

void Console::ShredDiskTrash(const FolderItem& item) { TheWindows().ShredDiskTrash(item); }

} // namespace quillon
