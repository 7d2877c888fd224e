// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's handler of Ctrl-dropped items: one question for the
// whole drop, then delete, shred or delete as root each file or folder, or
// empty, shred, wipe or erase each disk.
#include "app/Console.h"
#include "app/Windows.h"

#include "app/App.h"
#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/Scripts.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillon {
namespace {

std::string ask(const std::string& message, const std::string& icon, const std::string& buttons,
                const std::string& title, bool beep)
{
    return ImplicitWindow<OptionDialog>::get().Ask(message, icon, buttons, title, beep);
}

std::string eraseWarning(const FolderItem& item)
{
    return "Are you sure you wish to erase the volume " + item.Name() + " ?  This action cannot be undone.";
}

void tellInUse(const FolderItem& disk)
{
    ask("The operation could not be completed because the disk \"" + disk.Name() + "\" is in use.", "note", "D:OK",
        "Quillon Alert", true);
}

// The answers that act on files and folders, and those that act on disks;
// "Force Delete" and "Erase Disk" act on both.
bool answerActsOnFilesOnly(const std::string& answer)
{
    return Text::Same(answer, "Delete") || Text::Same(answer, "Shred");
}

bool answerActsOnDisksOnly(const std::string& answer)
{
    return Text::Same(answer, "Empty Trash") || Text::Same(answer, "Shred Trash") ||
           Text::Same(answer, "Wipe Free Space");
}

// Something in this user's trash on the volume, in any of its trash folders.
bool volumeTrashHoldsItems(const FolderItem& volume)
{
    for (const TrashDirectory& trash : TrashDirectoriesOn(volume)) {
        // One that cannot be read keeps what it holds, and is noted as it
        // is listed.
        std::vector<std::string> names;
        if (ListTrashItems(trash, names) && !names.empty())
            return true;
    }
    return false;
}

// Anything at the item's place, a dangling link included.
bool present(const FolderItem& item)
{
    return item.Exists() || item.IsSymlink();
}

// While it lives, the shredding window leaves telling the items that stayed
// to this handler, which names them with every other item of the drop in
// one closing message.
// What the window told itself (data left that other names reach) is not
// told again.
class ShredReportsHeld {
public:
    explicit ShredReportsHeld(std::vector<std::string>& told)
        : m_window(&ImplicitWindow<ShredWindow>::get()), m_told(told)
    {
        m_before = std::exchange(m_window->CallerTellsWhatStayed, true);
    }
    ~ShredReportsHeld()
    {
        if (!m_window)
            return;
        m_window->CallerTellsWhatStayed = m_before;
        for (std::string& path : m_window->TakeToldPaths())
            m_told.push_back(std::move(path));
    }
    ShredWindow& window() { return *m_window; }

private:
    QPointer<ShredWindow> m_window;
    std::vector<std::string>& m_told;
    bool m_before = false;
};

} // namespace

void Console::DeleteDroppedItem(const FolderItem& item)
{
    try {
        byetimer.stop();
        const std::size_t mark = Failures::Notes().size();
        m_toldPaths.clear();
        // Pinned before the question, if its arrival did not pin it already.
        PinOf(item);

        if (Text::Same(OptionAnswer, "Cancel")) {
            // Cancel answered for the whole launch: no later item of it acts or asks.
        } else if (IsACDRW(item)) {
            if (Text::Same(ask(eraseWarning(item), "Stop", "D:C:Cancel|Erase", "Warning!", false), "Erase"))
                EraseCDRW(item);
        } else if (IsStartupVolume(item)) {
            // Whatever answer an earlier item left: the system the user runs
            // from is never emptied, erased or deleted from here.
            refuseDiskInUse(item);
        } else if (!OptionAnswer.empty() || !(OptionAnswer = askWhatToDo(item)).empty()) {
            actOn(item);
        }

        for (Failures::Entry& entry : Failures::Since(mark)) {
            if (std::find(m_toldPaths.begin(), m_toldPaths.end(), entry.path) == m_toldPaths.end())
                UntoldDeleteFailures.push_back(std::move(entry));
        }
        m_toldPaths.clear();
        byetimer.start();
    } catch (...) {
        App::QuitNow();
    }
}

std::string Console::askWhatToDo(const FolderItem& item)
{
    if (!item.IsMountedVolume())
        return ask("Are you sure you wish to delete the selected items?", "Stop",
                   "D:Cancel|Shred|Delete|Force Delete", "Quillon Alert", false);
    if (!item.Locked())
        return ask("Are you sure you wish to delete the selected items?", "Stop",
                   "D:Cancel|Erase Disk|Wipe Free Space|Shred Trash|Empty Trash", "Quillon Alert", false);
    // A locked disk is ejected instead. A Linux mount point outlives the
    // unmount as an empty folder: the disk is still there when it is still
    // mounted.
    App::instance()->UnmountX(item);
    if (IsVolumeRoot(item))
        refuseDiskInUse(item);
    return {};
}

// The start-up volume (in use by definition, and never unmounted from
// here) or a locked disk that could not be ejected.
void Console::refuseDiskInUse(const FolderItem& disk)
{
    Failures::Note(disk.PosixPath(), "the disk is in use");
    m_toldPaths.push_back(disk.PosixPath());
    tellInUse(disk);
}

void Console::actOn(const FolderItem& item)
{
    const bool disk = item.IsMountedVolume();
    const std::string path = item.PosixPath();
    // Told, and tried all the same: whatever can go, goes.
    auto warnWhenLockedOrBusy = [&] {
        if (item.Locked() || Module1::IsFileBusy(item)) {
            m_toldPaths.push_back(path);
            ask(item.Name() + " is locked or busy and could not be deleted.", "note", "D:OK", "Quillon Alert", true);
        }
    };

    // An item of the other kind than the answer acts on is left alone, and
    // the closing message names it with the answer it was left by.
    if ((disk && answerActsOnFilesOnly(OptionAnswer)) || (!disk && answerActsOnDisksOnly(OptionAnswer))) {
        Failures::Note(path, std::string("left alone: \"") + OptionAnswer + "\" does not act on " +
                                 (disk ? "a disk" : "files and folders"));
        return;
    }
    // Deletes the file or folder; a locked or busy one is told of once the
    // attempt is over, and only when it stayed: a running program, busy as
    // it is, goes all the same here.
    auto deleteAndTellWhenItStayed = [&] {
        const bool lockedOrBusy = item.Locked() || Module1::IsFileBusy(item);
        LibraryModule::DeleteAnyFolderItem(item);
        if (lockedOrBusy && present(item)) {
            m_toldPaths.push_back(path);
            ask(item.Name() + " is locked or busy and could not be deleted.", "note", "D:OK", "Quillon Alert", true);
        }
    };

    // The answer stays for the launch's later items; the next launch asks afresh.
    if (Text::Same(OptionAnswer, "Cancel"))
        return;
    // A file or folder that is not there was not handled as asked, unless an
    // earlier item of this launch took it with it (given twice, or inside a
    // folder given too): a file manager that cannot name a file passes a
    // name nothing has (Dolphin puts U+FFFD for bytes that are not UTF-8),
    // and "deleted" would then be said of a file that stays.
    if (!present(item)) {
        if (!disk && !takenByAnEarlierItem(path)) {
            // Not seen is not always not there: a path too long to look up.
            const int error = item.Look().error;
            Failures::Note(path, error == ENOENT || error == 0 ? "no such file or folder" : std::strerror(error));
        }
        return;
    }
    // What is acted on is what the user saw: the item and every folder
    // above it are still the ones it arrived with, or nothing is done.
    if (!stillAsArrived(item))
        return;
    if (!disk)
        m_actedOn.push_back(path);
    if (Text::Same(OptionAnswer, "Delete")) {
        deleteAndTellWhenItStayed();
    } else if (Text::Same(OptionAnswer, "Empty Trash")) {
        if (disk)
            DeleteDiskTrash(item);
    } else if (Text::Same(OptionAnswer, "Shred")) {
        // An item an earlier one of this drop took with it (given twice, or
        // inside a folder given too) is done.
        if (!disk && !ShredWindow::TakenByEarlierShred(item) &&
            ShredWindow::StorageNoticeAllows(item, ShredWindow::Overwriting::Items)) {
            warnWhenLockedOrBusy();
            ShredReportsHeld held(m_toldPaths);
            // The drop is one shred: data all of whose names were dropped is overwritten.
            std::vector<std::string> dropped = Scripts::LaunchItems();
            dropped.push_back(item.PosixPath());
            const ShredWindow::SetScope set(&held.window(), std::move(dropped));
            held.window().ShredAnyFolderItem(item);
        }
    } else if (Text::Same(OptionAnswer, "Shred Trash")) {
        if (disk && volumeTrashHoldsItems(item) &&
            ShredWindow::StorageNoticeAllows(item, ShredWindow::Overwriting::Items)) {
            ShredReportsHeld held(m_toldPaths);
            ShredDiskTrash(item);
        }
    } else if (Text::Same(OptionAnswer, "Wipe Free Space")) {
        if (disk && ShredWindow::StorageNoticeAllows(item, ShredWindow::Overwriting::FreeSpace)) {
            ShredReportsHeld held(m_toldPaths);
            held.window().ShredFreeSpace(item);
        }
    } else if (Text::Same(OptionAnswer, "Force Delete")) {
        ForceDelete(item);
    } else if (Text::Same(OptionAnswer, "Erase Disk")) {
        if (!Text::Same(ask(eraseWarning(item), "Stop", "D:C:Cancel|Erase", "Warning!", false), "Erase"))
            return;
        if (disk) {
            // The volume's root stays (it is where the volume is mounted);
            // everything on the volume goes, and nothing below another
            // mount on it.
            const std::vector<FolderItem> children = item.Children();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                LibraryModule::DeleteAnyFolderItem(*child);
        } else {
            deleteAndTellWhenItStayed();
        }
        if (item.Count() != 0)
            ask("Some items are locked or busy and could not be deleted.", "note", "D:OK", "Quillon Alert", true);
    }
}

bool Console::stillAsArrived(const FolderItem& item)
{
    HeldItem held;
    const Status holds = PinOf(item).Hold(held);
    if (holds)
        return true;
    Failures::Note(item.PosixPath(), "not deleted: " + PinnedItem::Why(holds));
    return false;
}

} // namespace quillon
