// SPDX-License-Identifier: GPL-3.0-or-later
// What happens to items dropped on the program: which items to act on, and
// which handler of the main window each one goes to.
#include "app/App.h"

#include "app/Console.h"
#include "app/Windows.h"
#include "platform/EventLoop.h"
#include "platform/Failures.h"
#include "platform/LibraryModule.h"
#include "platform/Scripts.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>
#include <cstdlib>

namespace quillon {

namespace {

// Whether the loop takes a turn after an item of a drop: after each one while
// a window is up, which must go on drawing and answering; else every few
// milliseconds, often enough for a launch handed over meanwhile, without a
// turn for each of thousands of items.
bool loopTurnDue(std::chrono::steady_clock::time_point& lastTurn)
{
    constexpr auto kQuietInterval = std::chrono::milliseconds(10);
    const auto now = std::chrono::steady_clock::now();
    if (!WindowsIfUp() && now - lastTurn < kQuietInterval)
        return false;
    lastTurn = now;
    return true;
}

} // namespace

void FinderSelectionMBS::GetSelection()
{
    m_items = Scripts::HeldLaunchItems();
    LastError = 0;
}

int FinderSelectionMBS::CountItems() const { return m_items ? static_cast<int>(m_items->size()) : 0; }

FolderItem FinderSelectionMBS::Item(int n) const
{
    if (n < 1 || n > CountItems())
        return {};
    return FolderItem((*m_items)[static_cast<size_t>(n - 1)]);
}

void App::Event_OpenDocument(const FolderItem& named)
{
    if (LaunchCancelled)
        return;
    // Each item of a launch comes on its own turn of the event loop, so one
    // can arrive while an earlier one waits on a question. Handled then, it
    // would act before the answer or arm the quit timer under the question;
    // it waits until the question is answered.
    if (Windows* windows = WindowsIfUp(); windows && windows->QuestionShowing()) {
        // Parked until the answer, without a turn of its own meanwhile.
        m_eventsWaitingOnAnswer.push_back(named);
        if (m_eventsWaitingOnAnswer.size() == 1)
            windows->WhenNoQuestion([this] {
                for (const FolderItem& waiting : std::exchange(m_eventsWaitingOnAnswer, {}))
                    loop::After(0, [this, waiting] { Event_OpenDocument(waiting); });
            });
        return;
    }
    try {
        getKeyStateatLaunch();
        if (!RunFlag) {
            RunFlag = true;
            firstrun();
        }
        // Only the first event of a drop, or each under automatic links,
        // acts on its own item: the drop's later events leave theirs unread,
        // and a drop of n items resolves no n paths for nothing.
        const FolderItem item = AutoAliasFlag || initted == 0 ? ResolvedItem(named) : FolderItem();

        // Read only where it is looked at: a drop of n items brings n events,
        // and the later ones never look, so reading it each time would cost
        // n x n for nothing.
        FinderSelectionMBS selection;
        ModuleCarbonBridge::bringallWindowsToFront();

        if (AutoAliasFlag) {
            console().byetimer.stop();
            if (!Aliastrashflag) {
                Aliastrashflag = true;
                FinderSelection = Scripts::quillonaliaspath();
                if (Text::Contains(FinderSelection, "class alia")) {
                    const std::string answer = TheWindows().Ask(
                        "You have dropped a link on Quillon.  The original and not the link will be trashed?  "
                        "Do you wish to continue?",
                        "stop", "C:D:Cancel|Continue", "Quillon Alert", true);
                    if (Text::Same(answer, "Cancel")) {
                        LaunchCancelled = true;
                        bye();
                        return;
                    }
                }
            }
            AutoDeleteExecute = AutoDeleteFlag;
            DroppedFiles.push_back(item);
            DoParsedOpenedFiles();
        }

        if (initted == 0) {
            console().byetimer.stop();
            if (!AutoAliasFlag) {
                if (!busyflag)
                    selection.GetSelection();
                if (!busyflag) {
                    const FolderItem first = selection.Item(1);
                    // The dropped item arrives with its links resolved, so
                    // the launch's own item is compared in that form too: a
                    // link to another volume's file is still the dropped item.
                    FolderItem reference;
                    if (!first.IsNone())
                        reference = first.IsMountedVolume() ? first : first.Parent().Child(first.Name());
                    if (reference.IsNone() || item.MacVRefNum() != ResolvedItem(reference).MacVRefNum())
                        GetFinderSelectionFault = true;
                }
                AutoDeleteExecute = AutoDeleteFlag;
                if (GetFinderSelectionFault && !busyflag) {
                    ModuleCarbonBridge::bringallWindowsToFront();
                    const std::string answer = TheWindows().Ask(
                        "Are you sure you want to trash the item " + item.PosixPath() + " ?", "Stop",
                        "C:D:Cancel|Okay", "Quillon Alert", true);
                    if (Text::Same(answer, "Okay")) {
                        console().TrashDroppedItem(item);
                        return;
                    }
                    if (Text::Same(answer, "Cancel")) {
                        LaunchCancelled = true;
                        bye();
                        return;
                    }
                }
                if (!busyflag)
                    DoParseDroppedFiles(selection);
            }
            initted = 1;
            // An item that comes while the walk of the selection is at work
            // (a shred, a root command waiting for its login: they let events
            // run) must not arm the quit timer under that work, or the
            // program would quit in the middle of it; the walk arms it when
            // it is done.
            if (!busyflag)
                console().byetimer.start();
        }
    } catch (...) {
        Failures::Note(named.PosixPath(), "not handled: " + Failures::ExceptionReason());
        QuitNow();
    }
}

void App::DoParseDroppedFiles(FinderSelectionMBS& selection)
{
    try {
        busyflag = true;
        // The items of a drop to the Trash mostly share their folders, volume
        // and trash: those are worked out once for the drop, in its placement
        // (made afresh after a question). A Ctrl-drop asks first and acts
        // later, so it places each item afresh.
        const int count = selection.LastError == 0 ? selection.CountItems() : 0;
        // Items on their way to the Trash have their records written and
        // flushed together first: one round of flushes for the whole drop
        // rather than two for each item. Those not moved in the end lose theirs.
        if (!KeyCommandDown) {
            DropPlacement.emplace();
            std::vector<FolderItem> items;
            for (int n = count; n >= 1; --n)
                items.push_back(selection.Item(n));
            PrepareTrashRecords(items, *DropPlacement, DropRecordsAhead);
        } else {
            std::vector<FolderItem> items;
            for (int n = count; n >= 1; --n)
                items.push_back(selection.Item(n));
            console().PinArrivals(items);
        }
        auto lastTurn = std::chrono::steady_clock::now();
        for (int n = count; n >= 1; --n) {
            const FolderItem item = selection.Item(n);
            if (!item.IsNone()) {
                DroppedFiles.push_back(item);
                DoParsedOpenedFiles();
            }
            if (loopTurnDue(lastTurn))
                sys::DoEvents();
        }
        DropPlacement.reset();
        DropRecordsAhead.Discard();
        busyflag = false;
        console().byetimer.start();
    } catch (...) {
        TheWindows().TellPlainly("An error (02) has occurred.  Please try again.");
        QuitNow();
    }
}

void App::DoParsedOpenedFiles()
{
    if (DroppedFiles.empty())
        return;
    const FolderItem item = DroppedFiles.back();
    DroppedFiles.pop_back();
    if (KeyCommandDown)
        TheWindows().DeleteDroppedItem(item);
    else
        console().TrashDroppedItem(item);
}

void App::UnmountX(const FolderItem& volume)
{
    // Not examined: the caller sees whether the volume is still mounted.
    (void)EjectVolume(volume);
}

Status App::QuillonItem(const FolderItem& item, Placement& placement)
{
    if (item.IsNone())
        return Status::failure(ENOENT, {});
    return MoveToTrash(item, placement, DropRecordsAhead);
}

Status App::QuillonItem(const FolderItem& item, const ItemLook& look, Placement& placement)
{
    if (item.IsNone())
        return Status::failure(ENOENT, {});
    return MoveToTrash(item, look, placement, DropRecordsAhead);
}

Status App::QuillonItem(const FolderItem& item)
{
    Placement placement;
    return QuillonItem(item, placement);
}

} // namespace quillon
