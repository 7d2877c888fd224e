// Emptying or shredding one volume's Trash, deleting as root, and erasing a
// rewritable optical disc.
#include "app/App.h"

#include "app/Console.h"
#include "app/Failures.h"
#include "app/LibraryModule.h"
#include "auth/Authorize.h"
#include "platform/OpticalDisc.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <cerrno>
#include <cstring>

namespace quillon {

namespace {

// Anything at the item's place, a dangling link included.
bool present(const FolderItem& item)
{
    return item.Exists() || item.IsSymlink();
}

// The record of an item that went from the trash goes with it; a record
// whose item stayed is kept, so that the item can still be listed and
// restored.
void removeRecordOf(const TrashDirectory& trash, const FolderItem& item)
{
    const FolderItem record = TrashRecordOf(trash, item);
    if (record.IsNone())
        return;
    if (const Status removed = record.Delete(); !removed && removed.error != ENOENT)
        Failures::Note(record.PosixPath(), "the record of a deleted item could not be removed: " + removed.reason());
}

void tell(const std::string& text)
{
    ImplicitWindow<OptionDialog>::get().Ask(text, "note", "D:OK", "Quillon Alert", true);
}

// The last line wodim printed, which says why it gave up.
std::string lastLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const size_t end = text.find_last_of("\r\n");
    return end == std::string::npos ? text : text.substr(end + 1);
}

} // namespace

void Console::DeleteDiskTrash(const FolderItem& item)
{
    try {
        for (const TrashDirectory& trash : TrashDirectoriesOn(item)) {
            // Listed once, taken from the last to the first; each one that
            // cannot be deleted is noted where it failed and the walk goes on.
            const std::vector<FolderItem> children = trash.files.Children();
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                LibraryModule::DeleteAnyFolderItem(*child);
                if (!present(*child))
                    removeRecordOf(trash, *child);
                QCoreApplication::processEvents();
            }
        }
    } catch (const std::exception& error) {
        Failures::Note(item.PosixPath(), std::string("the trash was not emptied: ") + error.what());
    } catch (...) {
        Failures::Note(item.PosixPath(), "the trash was not emptied: an unexpected error");
    }
}

void Console::ShredDiskTrash(const FolderItem& item)
{
    try {
        const std::vector<TrashDirectory> trashes = TrashDirectoriesOn(item);
        QPointer<ShredWindow> window(&ImplicitWindow<ShredWindow>::get());
        {
            // One operation: the items that stayed are told once, at its end.
            const ShredWindow::ReportScope whole(window);
            // One shred: a file whose names are all in these trashes is overwritten.
            std::vector<std::string> contents;
            for (const TrashDirectory& trash : trashes) {
                for (const FolderItem& child : trash.files.Children())
                    contents.push_back(child.PosixPath());
            }
            const ShredWindow::SetScope set(window, std::move(contents));
            for (const TrashDirectory& trash : trashes) {
                const std::vector<FolderItem> children = trash.files.Children();
                for (auto child = children.rbegin(); child != children.rend(); ++child) {
                    if (!window) {
                        Failures::Note(child->PosixPath(), "not shredded: the shred was cut short");
                        continue;
                    }
                    if (window->ShredAnyFolderItem(*child))
                        removeRecordOf(trash, *child);
                    QCoreApplication::processEvents();
                }
            }
        }
        if (window)
            window->hide();
    } catch (const std::exception& error) {
        Failures::Note(item.PosixPath(), std::string("the trash was not shredded: ") + error.what());
    } catch (...) {
        Failures::Note(item.PosixPath(), "the trash was not shredded: an unexpected error");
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
        const bool disk = IsVolumeRoot(item);
        // rm keeps to the item's own file system: a volume mounted inside a
        // dropped folder is left whole, and so is the folder above it.
        const std::string line = "rm -r --one-file-system " + LibraryModule::EscapeUnixMetaCharacter(path);
        if (!ImplicitWindow<Authorize>::get().DoSudo(line, 0)) {
            Failures::Note(path, "not deleted: the root command failed");
            m_toldPaths.push_back(path);
            tell("Force Delete has failed.");
        } else if (disk ? item.Count() > 0 : present(item)) {
            // What rm itself refused (an immutable file, a mount inside)
            // stays; DoSudo only says the command ran.
            Failures::Note(path, disk ? "not deleted as root: some of its content is still there"
                                      : "not deleted as root: it is still there");
        }
    }
    LibraryModule::UpdateFindersFolderitem(item);
}

bool Console::IsACDRW(const FolderItem& item)
{
    if (item.MacType() != "disk")
        return false;
    const std::string device = VolumeDevice(item);
    return !device.empty() && ShowsRewritableMedium(UdevProperties(device)) && item.Locked();
}

void Console::EraseCDRW(const FolderItem& disk)
{
    const std::string path = disk.PosixPath();
    const std::string device = VolumeDevice(disk);
    if (device.empty()) {
        Failures::Note(path, "not erased: the disc's drive is not known");
        m_toldPaths.push_back(path);
        tell("The disc " + disk.Name() + " could not be erased: its drive is not known.");
        return;
    }
    // The disc stays in the drive: it is unmounted, not ejected.
    if (const Status unmounted = UnmountDisc(disk); !unmounted) {
        Failures::Note(path, "not erased: the disk is in use");
        m_toldPaths.push_back(path);
        ImplicitWindow<OptionDialog>::get().Ask("The operation could not be completed because the disk \"" +
                                                    disk.Name() + "\" is in use.",
                                                "note", "D:OK", "Quillon Alert", true);
        return;
    }
    std::string output;
    if (const Status blanked = BlankRewritableDisc(device, output); !blanked) {
        const std::string why = lastLine(output);
        Failures::Note(device, "not erased: " + (why.empty() ? blanked.reason() : why));
        m_toldPaths.push_back(path);
        m_toldPaths.push_back(device);
        tell("The disc in " + device + " could not be erased." + (why.empty() ? "" : "\n" + why));
    }
}

void App::sudoRM(const FolderItem& item)
{
    const std::string line =
        "rm -rf --one-file-system " + LibraryModule::EscapeUnixMetaCharacter(item.PosixPath());
    const bool ran = ImplicitWindow<Authorize>::get().DoSudo(line, 0);
    const bool stayed = ran && (IsVolumeRoot(item) ? item.Count() > 0 : present(item));
    if (!ran)
        Failures::Note(item.PosixPath(), "not deleted: the root command failed");
    else if (stayed)
        Failures::Note(item.PosixPath(), "not deleted as root: it is still there");
    if (!ran || stayed)
        ImplicitWindow<OptionDialog>::get().Ask("Action Failed", "note", "D:OK", "Quillon Alert", true);
}

} // namespace quillon
