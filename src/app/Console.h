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
