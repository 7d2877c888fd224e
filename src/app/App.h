// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: the program's global state (settings values,
// launch-key flags, drop-path flags) and its start-up, document and quit
// handlers. Exactly one exists per process.
#include "platform/FolderItem.h"
#include "platform/PinnedItem.h"
#include "platform/Placement.h"
#include "platform/Trash.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class PreferencesItem;
class Console;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // The running application object; nullptr before one exists.
    static App* instance();

    std::unique_ptr<PreferencesItem> pref;
    std::int32_t Version = 0;
    bool RunFlag = false;
    std::int32_t ShredPassCount = 0;
    bool ShredWindowFlag = false;
    std::string FinderSelection;
    bool Aliastrashflag = false;
    // The user answered Cancel: no further item of this launch acts or asks.
    bool LaunchCancelled = false;
    bool KeyOptionDown = false;
    bool KeyShiftDown = false;
    bool KeyCommandDown = false;
    bool AutoDeleteFlag = false;
    std::int32_t AutoDeleteDays = 0;
    bool AutoDeleteExecute = false;
    std::int32_t AutoDeleteFull = 0;
    bool AutoAliasFlag = false;
    std::vector<FolderItem> DroppedFiles;
    // While a drop to the Trash is walked: what places its items (the mount
    // table as read once, the folders above them resolved, each trash), made
    // afresh after a question or an unmount in the middle of the drop, and
    // the records written ahead for its items. Both end with the walk.
    std::optional<Placement> DropPlacement;
    TrashRecordsAhead DropRecordsAhead;
    int initted = 0;
    // The keys of this launch could not be read (LaunchKeys::unreadable).
    bool LaunchKeysUnreadable = false;

    // Framework events.
    void Event_Open();
    // An item of the launch, as named. The item the event hands over is the
    // original, not the link: it is resolved where it is looked at.
    void Event_OpenDocument(const FolderItem& item);
    void Event_NewDocument();
    void Event_Activate();
    void Event_EnableMenuItems();

    // Menu handlers; true when the command counts as handled.
    bool About();
    bool EditPreferences();
    bool HelpQuillonHelp();

    void getKeyStateatLaunch();
    // The keys held at this moment, as getKeyStateatLaunch reads them (E
    // stands for Command and Shift).
    struct LaunchKeys {
        bool command = false;
        bool shift = false;
        bool option = false;
        // The session hides the keyboard from a program that has just
        // started: no key counts as held, and the user is told once where
        // the other actions are.
        bool unreadable = false;
    };
    static LaunchKeys ReadLaunchKeys();
    // Takes keys read at the very start as this launch's keys; a later
    // getKeyStateatLaunch keeps them.
    void SetLaunchKeys(const LaunchKeys& keys);
    // A launch handed over by a later start of the program becomes this
    // process's launch: its keys, and a drop path as fresh as a new start's.
    // The settings stay as read.
    void BeginHandedOverLaunch(const LaunchKeys& keys);
    void firstrun();
    void DotheIntro();
    // When this launch's keys could not be read, tells the user once (the
    // settings file remembers it) that a drop is a drop to the Trash here and
    // where the launcher's and the file manager's actions are.
    void TellWhereTheActionsAre();
    // Closes the shredding window, runs the clean-up script and the automatic
    // deletion pass, and quits.
    void bye();

    // The drop path.
    void DoParseDroppedFiles(class FinderSelectionMBS& selection);
    void DoParsedOpenedFiles();
    void UnmountX(const FolderItem& volume);
    // Moves the item to its volume's Trash, placed as placement has it (or
    // now), taking its record written ahead where the drop wrote one; the
    // move's result says why not.
    Status QuillonItem(const FolderItem& item, Placement& placement);
    Status QuillonItem(const FolderItem& item);
    // The same for an item just looked at, the move going on from that look.
    Status QuillonItem(const FolderItem& item, const ItemLook& look, Placement& placement);
    // Automatic deletion on the way out; does its work only when
    // AutoDeleteExecute is set.
    void AutoDeleteMethod();
    // Deletes the item as root with "rm -rf", without asking (the caller
    // has asked); "Action Failed" when the item stays. False when the user
    // cancelled the login: nothing ran, and the caller asks no more.
    bool sudoRM(const PinnedItem& pin);
    // The size in bytes a file, or a folder with everything in it, takes on
    // its disk, measured by walking it (links as themselves, nothing on
    // another file system); 0 for none. Lets events run between children.
    static double GetAnyFolderSize(const FolderItem& item);

    // True while events of the current launch wait to be handled; the quit
    // then waits for them. Set by the launcher.
    std::function<bool()> LaunchEventsWaiting;
    // Starts the next launch handed over by a later start of the program, if
    // one waits; true when one was started (the quit then waits for it).
    // Set by the launcher.
    std::function<bool()> StartNextLaunch;
    // Items of handed-over launches that will never be handled (the program
    // is quitting); noted as undone. Set by the launcher.
    std::function<void()> DropWaitingLaunches;

    // The main window, never shown, made with the application object.
    Console& console() { return *m_console; }

    // The standard quit (the Quit menu item, Ctrl+Q in any of the program's
    // windows): closes every window, so each runs its own closing work, and
    // ends the process. No clean-up script, no automatic deletion.
    [[noreturn]] void StandardQuit();

    // Ends the program at once without a message (the handlers' catch-all):
    // logged, and the exit status says the launch did not finish.
    [[noreturn]] static void QuitNow(int code = 0);

protected:
    bool busyflag = false;
    bool GetFinderSelectionFault = false;
    int keyStateisInitted = 0;

private:
    // Items of this launch that came while a question waited for its answer.
    std::vector<FolderItem> m_eventsWaitingOnAnswer;
    [[noreturn]] static void quitProcess(int code);
    void showShredWindow();
    // A window opened from the menus has closed.
    void menuWindowClosed();

    std::unique_ptr<Console> m_console;
};

// The items the user is dragging: on this desktop, the items of the current
// launch as the launcher passed them (links not resolved).
class FinderSelectionMBS {
public:
    void GetSelection();
    int LastError = 0;
    int CountItems() const;
    // Item n, from 1; none when out of range.
    FolderItem Item(int n) const;

private:
    // The launch's own paths, shared, not copied.
    std::shared_ptr<const std::vector<std::string>> m_items;
};

} // namespace quillon
