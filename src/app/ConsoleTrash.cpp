// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's plain drop handler: a dropped file or folder goes to its
// volume's Trash, a dropped disk is unmounted.
#include "app/Console.h"
#include "app/Windows.h"

#include "app/App.h"
#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <cerrno>

namespace quillon {
namespace {

// What the user knows as "locked or busy": an item the system will not let
// go of, as opposed to one refused for another reason that is worth naming.
bool isLockedOrBusy(int error)
{
    return error == EBUSY || error == ETXTBSY || error == EPERM;
}

// A move failure that a trash or folder changed since the item was placed
// explains (gone, replaced by a file or a link, now on another volume).
bool placedBeforeItsTime(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP;
}

} // namespace

void Console::TrashDroppedItem(const FolderItem& item)
{
    try {
        App& app = *App::instance();
        byetimer.stop();
        // The checks and the move below place the same item again and
        // again: under the drop's placement, or one of the item's own. One
        // made afresh (before a question, an unmount) sees the system as it
        // is by then, and the drop's later items go on with it.
        Placement own;
        Placement& placement = app.DropPlacement ? *app.DropPlacement : own;

        // Given twice, or inside a folder given too: already in the trash.
        if (!item.Exists() && takenByAnEarlierItem(item.PosixPath())) {
            byetimer.start();
            return;
        }

        if (ItemisForbidden(item, placement)) {
            placement = Placement();
            Failures::Note(item.PosixPath(), "this item cannot go to the trash");
            TheWindows().Ask("Quillon can't move \"" + item.Name() + "\"to the Trash.", "Stop",
                                                    "D:OK", "Quillon Alert", true);
            byetimer.start();
            return;
        }

        // The disk, lock and busy checks read the item as it is now, looked
        // at once for the three: no question comes between them.
        const ItemLook look = item.Look();
        const bool disk = item.IsMountedVolume(look);
        if (!disk && !VerifyTrashFolder(item, placement)) {
            placement = Placement();
            if (!DoTrashFlag) {
                OptionAnswer = TheWindows().Ask(
                    "Some items could not be left in the trash.  Do you wish to delete them immediately?", "caution",
                    "D:Cancel|Delete", "Quillon Alert", true);
                DoTrashFlag = true;
            }
            if (Text::Same(OptionAnswer, "Delete"))
                TheWindows().DeleteDroppedItem(item);
            else
                Failures::Note(item.PosixPath(), "its volume has no trash; left where it is");
            byetimer.start();
            return;
        }

        bool trashError = false;
        bool ejectError = false;
        std::string trashFailure;
        if (!disk) {
            m_actedOn.push_back(item.PosixPath());
            if (!item.Locked(look, placement) && !Module1::IsFileBusy(item, look)) {
                // No question came since the look: the move goes on from it.
                Status moved = app.QuillonItem(item, look, placement);
                // A drop goes on with what placed its earlier items. A trash
                // or folder moved or replaced meanwhile fails the move: the
                // item is placed afresh, looked at again and tried once more.
                if (!moved && placedBeforeItsTime(moved.error) && item.Exists()) {
                    placement = Placement();
                    moved = app.QuillonItem(item, placement);
                }
                if (!moved) {
                    if (isLockedOrBusy(moved.error))
                        trashError = true;
                    else
                        trashFailure = moved.reason();
                    Failures::Note(item.PosixPath(), moved.reason());
                }
            } else {
                trashError = true;
                Failures::Note(item.PosixPath(), "locked or busy");
            }
        } else {
            placement = Placement();
            app.UnmountX(item);
            // A Linux mount point outlives the unmount as an empty folder:
            // the disk is still there when it is still mounted.
            ejectError = IsVolumeRoot(item);
            if (ejectError)
                Failures::Note(item.PosixPath(), "the disk is in use");
        }
        // Any question below ends the scope first; without one, a drop's
        // next item goes on with what placed this one.
        if (ejectError || trashError)
            placement = Placement();
        if (ejectError)
            TheWindows().Ask("The operation could not be completed because the disk \"" +
                                                        item.Name() + "\" is in use.",
                                                    "note", "D:OK", "Quillon Alert", true);
        if (trashError)
            TheWindows().Ask(
                item.Name() + " is locked or busy and could not be moved to the trash.", "note", "D:OK",
                "Quillon Alert", true);
        if (!trashFailure.empty())
            UntoldTrashFailures.push_back(item.Name() + ": " + trashFailure);
        byetimer.start();
    } catch (...) {
        Failures::Note(item.PosixPath(), "not moved to the trash: " + Failures::ExceptionReason());
        App::QuitNow();
    }
}

void Console::TellTrashFailures()
{
    if (UntoldTrashFailures.empty())
        return;
    const std::vector<std::string> failures = std::move(UntoldTrashFailures);
    UntoldTrashFailures.clear();
    std::string text;
    if (failures.size() == 1) {
        text = failures.front() + ". The item could not be moved to the trash and was left where it is.";
    } else {
        constexpr std::size_t named = 5;
        text = std::to_string(failures.size()) + " items could not be moved to the trash and were left where they are:";
        for (std::size_t i = 0; i < failures.size() && i < named; ++i)
            text += "\n" + failures[i];
        if (failures.size() > named)
            text += "\n... and " + std::to_string(failures.size() - named) + " more.";
    }
    TheWindows().Ask(text, "note", "D:OK", "Quillon Alert", true);
}

bool Console::VerifyTrashFolder(const FolderItem& item)
{
    Placement placement;
    return VerifyTrashFolder(item, placement);
}

bool Console::VerifyTrashFolder(const FolderItem& item, Placement& placement)
{
    try {
        // The root of the item's own file system, as the volume root is the
        // last ancestor of an item on the Mac.
        const FolderItem top = MountPointOf(item, placement);
        return !top.IsNone() && !top.TrashFolder(placement).IsNone();
    } catch (...) {
        return false;
    }
}

bool Console::ItemisForbidden(const FolderItem& item)
{
    Placement placement;
    return ItemisForbidden(item, placement);
}

bool Console::ItemisForbidden(const FolderItem& item, Placement& placement)
{
    try {
        // The top-level folder by name: a volume named "Backup:Trash" holds
        // no folder named "Trash" for it.
        const std::string topLevel = item.TopFolderName(placement);
        if (Text::Same(topLevel, "Desktop Folder"))
            return true;
        if (Text::Same(topLevel, "Trash"))
            return true;
        // There is no Classic System Folder on Linux.
        // A Linux trash is not a top-level "Trash" folder but lives in the
        // data home or in .Trash-$uid / .Trash/$uid: keep it out all the same.
        return IsInsideTrash(item, placement);
    } catch (...) {
        return true;
    }
}

} // namespace quillon
