// The main window's plain drop handler: a dropped file or folder goes to its
// volume's Trash, a dropped disk is unmounted.
#include "app/Console.h"

#include "app/App.h"
#include "app/LibraryModule.h"
#include "app/Text.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QString>
#include <QStringList>

namespace quillon {
namespace {

// Field n (from 1) of text split at separator; empty past the last field.
std::string nthField(const std::string& text, char separator, int n)
{
    size_t start = 0;
    for (int field = 1; field < n; ++field) {
        const size_t next = text.find(separator, start);
        if (next == std::string::npos)
            return {};
        start = next + 1;
    }
    return text.substr(start, text.find(separator, start) - start);
}

} // namespace

void Console::TrashDroppedItem(const FolderItem& item)
{
    try {
        App& app = *App::instance();
        byetimer.stop();

        if (ItemisForbidden(item)) {
            ImplicitWindow<OptionDialog>::get().Ask("Quillon can't move \"" + item.Name() + "\"to the Trash.", "Stop",
                                                    "D:OK", "Quillon Alert", true);
            byetimer.start();
            return;
        }

        const bool disk = item.MacType() == "disk";
        if (!disk && !VerifyTrashFolder(item)) {
            if (!DoTrashFlag) {
                OptionAnswer = ImplicitWindow<OptionDialog>::get().Ask(
                    "Some items could not be left in the trash.  Do you wish to delete them immediately?", "caution",
                    "D:Cancel|Delete", "Quillon Alert", true);
                DoTrashFlag = true;
            }
            if (Text::Same(OptionAnswer, "Delete"))
                DeleteDroppedItem(item);
            byetimer.start();
            return;
        }

        bool trashError = false;
        bool ejectError = false;
        if (!disk) {
            if (!item.Locked() && !Module1::IsFileBusy(item)) {
                app.QuillonItem(item);
                LibraryModule::UpdateFindersFolderitem(item);
            } else {
                trashError = true;
            }
        } else {
            app.UnmountX(item);
            // A Linux mount point outlives the unmount as an empty folder:
            // the disk is still there when it is still mounted.
            ejectError = IsVolumeRoot(item);
        }
        if (ejectError)
            ImplicitWindow<OptionDialog>::get().Ask("The operation could not be completed because the disk \"" +
                                                        item.Name() + "\" is in use.",
                                                    "note", "D:OK", "Quillon Alert", true);
        if (trashError)
            ImplicitWindow<OptionDialog>::get().Ask(
                item.Name() + " is locked or busy and could not be moved to the trash.", "note", "D:OK",
                "Quillon Alert", true);
        byetimer.start();
    } catch (...) {
        App::QuitNow();
    }
}

void Console::DeleteDroppedItem(const FolderItem& item)
{
    // Immediate deletion is not built yet: the item is left where it is.
    (void)item;
    byetimer.start();
}

bool Console::VerifyTrashFolder(const FolderItem& item)
{
    try {
        // The root of the item's own file system, as the volume root is the
        // last ancestor of an item on the Mac.
        const FolderItem top = MountPointOf(item);
        return !top.IsNone() && !top.TrashFolder().IsNone();
    } catch (...) {
        return false;
    }
}

bool Console::ItemisForbidden(const FolderItem& item)
{
    try {
        const std::string topLevel = nthField(item.AbsolutePath(), ':', 2);
        if (Text::Same(topLevel, "Desktop Folder"))
            return true;
        if (Text::Same(topLevel, "Trash"))
            return true;
        // There is no Classic System Folder on Linux.
        // A Linux trash is not a top-level "Trash" folder but lives in the
        // data home or in .Trash-$uid / .Trash/$uid: keep it out all the same.
        return IsInsideTrash(item);
    } catch (...) {
        return true;
    }
}

} // namespace quillon
