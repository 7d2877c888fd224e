// Emptying or shredding one volume's Trash, and deleting as root.
#include "app/App.h"

#include "app/Console.h"
#include "app/Failures.h"
#include "app/LibraryModule.h"
#include "auth/Authorize.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QCoreApplication>

namespace quillon {

namespace {

// The Trash folder ("files") of the item's volume; an item inside a Trash
// folder gives that folder.
FolderItem diskTrashOf(const FolderItem& item)
{
    return item.TrashFolder();
}

} // namespace

void Console::DeleteDiskTrash(const FolderItem& item)
{
    const FolderItem trash = diskTrashOf(item);
    if (trash.IsNone() || !trash.Directory())
        return;
    for (int n = trash.Count(); n >= 1; --n) {
        const FolderItem child = trash.TrueItem(n);
        LibraryModule::DeleteAnyFolderItem(child);
        if (child.Exists() || child.IsSymlink())
            Failures::Note(child.PosixPath(), "could not be deleted from the trash");
        QCoreApplication::processEvents();
    }
}

void Console::ShredDiskTrash(const FolderItem& item)
{
    const FolderItem trash = diskTrashOf(item);
    if (trash.IsNone() || !trash.Directory())
        return;
    for (int n = trash.Count(); n >= 1; --n) {
        (void)ImplicitWindow<ShredWindow>::get().ShredAnyFolderItem(trash.TrueItem(n));
        QCoreApplication::processEvents();
    }
}

void Console::ForceDelete(const FolderItem& item)
{
    const std::string path = item.PosixPath();
    if (path.empty())
        return;
    const std::string answer = ImplicitWindow<OptionDialog>::get().Ask("Force Delete " + path + " ?", "Caution",
                                                                       "D:Yes|C:No", "Quillon Alert", false);
    if (answer == "Yes") {
        const std::string line = "rm -r " + LibraryModule::EscapeUnixMetaCharacter(path);
        if (!ImplicitWindow<Authorize>::get().DoSudo(line, 0)) {
            Failures::Note(path, "the root command failed");
            ImplicitWindow<OptionDialog>::get().Ask("Force Delete has failed.", "note", "D:OK", "Quillon Alert",
                                                    true);
        }
    }
    LibraryModule::UpdateFindersFolderitem(item);
}

bool Console::IsACDRW(const FolderItem&)
{
    return false;
}

void Console::EraseCDRW(const FolderItem&) {}

void App::sudoRM(const FolderItem& item)
{
    const std::string line = "rm -rf " + LibraryModule::EscapeUnixMetaCharacter(item.PosixPath());
    if (!ImplicitWindow<Authorize>::get().DoSudo(line, 0)) {
        Failures::Note(item.PosixPath(), "the root command failed");
        ImplicitWindow<OptionDialog>::get().Ask("Action Failed", "note", "D:OK", "Quillon Alert", true);
    }
}

} // namespace quillon
