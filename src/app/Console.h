// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window of the program, never shown: it carries the quit timer
// and the handlers of dropped items. Its handlers that need windows (the
// Ctrl-drop's, Force Delete, erasing a disc) are defined with the windows,
// in src/windows, and reached from here through TheWindows().
#include "maintenance/DiskTrashActions.h"
#include "platform/Failures.h"
#include "platform/FolderItem.h"
#include "platform/PinnedItem.h"

#include "platform/EventLoop.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quillon {

class Console : public DiskTrashActions {
public:
    Console();
    ~Console() override;

    // Single-shot, 100 ms, off at creation. stop() is the program's
    // "Mode = 0", start() its "Mode = 1"; when it fires, App::bye runs.
    loop::Timer byetimer;

    bool DoTrashFlag = false;
    std::string OptionAnswer;
    // "name: reason" of each item not yet told by TellTrashFailures.
    std::vector<std::string> UntoldTrashFailures;
    // Items the delete actions of this launch left where they were, not yet
    // told by TellDeleteFailures.
    std::vector<Failures::Entry> UntoldDeleteFailures;

    void TrashDroppedItem(const FolderItem& item);
    // Pins each item of a Ctrl-drop as it arrives, before any question
    // about it: what is acted on after the answer is what the user saw.
    void PinArrivals(const std::vector<FolderItem>& items);
    // The pin item arrived with; one taken now when it came another way.
    const PinnedItem& PinOf(const FolderItem& item);
    // A new launch: its items arrive afresh.
    void BeginLaunch();
    // Asks once per launch what to do with the Ctrl-dropped items (OptionAnswer
    // keeps the answer, "Cancel" too: a cancelled launch acts on none of its
    // items and asks nothing more), then deletes, shreds or deletes
    // as root a file or folder, or empties, shreds, wipes or erases a disk.
    // Nothing it does leaves the item's own file system. Items left where
    // they were are noted and told once, by TellDeleteFailures.
    void DeleteDroppedItem(const FolderItem& item);
    // Deletes every item in the Trash of the item's volume (the volume, any
    // item on it, or its Trash folder); an item that cannot be deleted stays,
    // is noted, and the walk goes on.
    void DeleteDiskTrash(const FolderItem& item) override;
    // The same walk, shredding each item.
    void ShredDiskTrash(const FolderItem& item) override;
    // Asks, then deletes the item as root with "rm -r", keeping to its file
    // system; a link goes as the link. A failed root command is told at
    // once; an item still there after it is noted.
    void ForceDelete(const FolderItem& item);
    // A volume mounted read-only from a drive whose medium udev reports as
    // rewritable.
    bool IsACDRW(const FolderItem& item);
    // Unmounts the disc and erases it quickly; a failure is told and noted.
    void EraseCDRW(const FolderItem& disk);
    // The item's file system has a trash (made when missing), placed as
    // placement has it, or now.
    bool VerifyTrashFolder(const FolderItem& item, Placement& placement);
    bool VerifyTrashFolder(const FolderItem& item);
    // Tells the user, in one message, of the items this launch could not
    // move to the Trash for a reason other than "locked or busy" (those have
    // their own message at once); nothing when there are none.
    void TellTrashFailures();
    // Tells the user, in one message, of every item the delete actions of
    // this launch left where it was and that no earlier message named;
    // nothing when there are none.
    void TellDeleteFailures();
    // The item may not go to the Trash (the desktop folder, a trash or a
    // part of one), placed as placement has it, or now.
    bool ItemisForbidden(const FolderItem& item, Placement& placement);
    bool ItemisForbidden(const FolderItem& item);

private:
    // The answer the Ctrl-drop question offers for the item: the file set or
    // the disk set. Empty when the item is a disk that must not be offered
    // one (the start-up volume, a locked disk), which is then ejected.
    std::string askWhatToDo(const FolderItem& item);
    void actOn(const FolderItem& item);
    // The item and the folders above it are the ones it arrived with;
    // else noted, and false.
    bool stillAsArrived(const FolderItem& item);
    // True when path is, or lies below, an item this launch acted on before
    // (moved to the trash, deleted, shredded): an item given twice, or
    // inside a folder given too, that is no longer there was taken with it,
    // not lost on the way.
    bool takenByAnEarlierItem(const std::string& path) const;
    // Notes and tells that the disk is in use: the start-up volume, or a
    // locked disk that could not be ejected.
    void refuseDiskInUse(const FolderItem& disk);
    // Paths of items whose failure a message named at once; the closing
    // message does not name them again.
    std::vector<std::string> m_toldPaths;
    // The files and folders this launch's trash and delete actions acted on.
    std::vector<std::string> m_actedOn;
    // This launch's items as they arrived, by the path handed over.
    std::unordered_map<std::string, PinnedItem> m_pins;
};

} // namespace quillon
