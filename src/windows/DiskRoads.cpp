// SPDX-License-Identifier: GPL-3.0-or-later
// The disk roads that need windows: shredding one volume's Trash, deleting
// as root (Force Delete, and the Extras window's deletion), and erasing a
// rewritable optical disc.
#include "app/App.h"

#include "app/Console.h"
#include "auth/Authorize.h"
#include "auth/RootRemoval.h"
#include "platform/Failures.h"
#include "platform/OpticalDisc.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "shred/ShredWindow.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"
#include "windows/DiskRoads.h"

#include <QPointer>
#include <cerrno>
#include <cstring>

namespace quillon {

namespace {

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

void ShredVolumeTrash(const FolderItem& item)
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
                    sys::DoEvents();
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
    // Pinned when it arrived: what root deletes after the answer is what the question named.
    const PinnedItem& pin = PinOf(item);
    const std::string answer = ImplicitWindow<OptionDialog>::get().Ask("Force Delete " + path + " ?", "Caution",
                                                                       "D:Yes|C:No", "Quillon Alert", false);
    if (answer != "Yes")
        return;
    // rm keeps to the item's own file system: a volume mounted inside a
    // dropped folder is left whole, and so is the folder above it.
    const RootRemoval removal(pin, RootRemoval::Options::Recursive);
    if (!removal.Held()) {
        Failures::Note(path, removal.Refusal());
        m_toldPaths.push_back(path);
        tell("Force Delete has failed.");
        return;
    }
    const RootRun run = ImplicitWindow<Authorize>::get().RunAsRootWithStop(removal.Command(), "Force deleting " + item.Name() + " as root…");
    if (run.Cancelled())
        return;   // the user's own Cancel in the Authenticate window: nothing ran, nothing failed
    const bool ran = run.Succeeded();
    const RootRemoval::Verdict verdict = removal.Judge(run.status);
    if (verdict == RootRemoval::Verdict::Gone)
        return;
    if (verdict == RootRemoval::Verdict::Stayed && ran) {
        // What rm itself refused (an immutable file, a mount inside) stays; told with the drop's other items.
        Failures::Note(path, pin.IsVolume() ? "not deleted as root: some of its content is still there"
                                            : RootRemoval::Reason(verdict));
        return;
    }
    const std::string why = run.Reason();
    Failures::Note(path, ran || verdict != RootRemoval::Verdict::Stayed
                             ? RootRemoval::Reason(verdict)
                             : "not deleted: the root command failed" + (why.empty() ? "" : ": " + why));
    m_toldPaths.push_back(path);
    tell(why.empty() || ran ? "Force Delete has failed." : "Force Delete has failed.\n" + why);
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

bool App::sudoRM(const PinnedItem& pin)
{
    const std::string& path = pin.Path();
    const RootRemoval removal(pin, RootRemoval::Options::RecursiveForced);
    bool failed = true;
    if (!removal.Held()) {
        Failures::Note(path, removal.Refusal());
    } else {
        const RootRun run = ImplicitWindow<Authorize>::get().RunAsRootWithStop(removal.Command(), "Emptying " + path + " as root…");
        if (run.Cancelled())
            return false;
        const bool ran = run.Succeeded();
        const RootRemoval::Verdict verdict = removal.Judge(run.status);
        failed = verdict != RootRemoval::Verdict::Gone;
        if (failed)
            Failures::Note(path, ran || verdict != RootRemoval::Verdict::Stayed
                                     ? RootRemoval::Reason(verdict)
                                     : "not deleted: the root command failed");
    }
    if (failed)
        ImplicitWindow<OptionDialog>::get().Ask("Action Failed", "note", "D:OK", "Quillon Alert", true);
    return true;
}

} // namespace quillon
