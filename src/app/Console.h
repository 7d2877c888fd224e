#pragma once
// The hidden main window: it carries the menu bar, the quit timer and the
// handlers of dropped items.
#include "platform/FolderItem.h"

#include <QMainWindow>
#include <QTimer>
#include <string>
#include <vector>

namespace quillon {

class Console : public QMainWindow {
    Q_OBJECT
public:
    Console();
    ~Console() override;

    // Single-shot, 100 ms, off at creation. stop() is the program's
    // "Mode = 0", start() its "Mode = 1"; when it fires, App::bye runs.
    QTimer byetimer;

    bool DoTrashFlag = false;
    std::string OptionAnswer;
    // "name: reason" of each item not yet told by TellTrashFailures.
    std::vector<std::string> UntoldTrashFailures;

    void TrashDroppedItem(const FolderItem& item);
    void DeleteDroppedItem(const FolderItem& item);
    // Deletes every item in the Trash of the item's volume (the volume, any
    // item on it, or its Trash folder); an item that cannot be deleted stays,
    // is noted, and the walk goes on.
    void DeleteDiskTrash(const FolderItem& item);
    // The same walk, shredding each item.
    void ShredDiskTrash(const FolderItem& item);
    // Asks, then deletes the item as root with "rm -r".
    void ForceDelete(const FolderItem& item);
    // A rewritable optical disc mounted read-only.
    bool IsACDRW(const FolderItem& item);
    void EraseCDRW(const FolderItem& disk);
    bool VerifyTrashFolder(const FolderItem& item);
    // Tells the user, in one message, of the items this launch could not
    // move to the Trash for a reason other than "locked or busy" (those have
    // their own message at once); nothing when there are none.
    void TellTrashFailures();
    bool ItemisForbidden(const FolderItem& item);

private:
    bool m_toldNoDeletion = false;
};

} // namespace quillon
