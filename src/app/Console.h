#pragma once
// The hidden main window: it carries the menu bar, the quit timer and the
// handlers of dropped items.
#include "platform/FolderItem.h"

#include <QMainWindow>
#include <QTimer>
#include <string>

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

    void TrashDroppedItem(const FolderItem& item);
    void DeleteDroppedItem(const FolderItem& item);
    bool VerifyTrashFolder(const FolderItem& item);
    bool ItemisForbidden(const FolderItem& item);
};

} // namespace quillon
