// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a launch asks of the program's windows. Most launches show none (a
// drop whose items all go to the Trash, a double-click that opens it), so
// the windows and their toolkit are loaded the first time something must be
// asked, told or shown, and the launch goes on with them from there.
#include "platform/FolderItem.h"

#include <functional>
#include <string>

namespace quillon {

class App;

class Windows {
public:
    virtual ~Windows() = default;

    // The application object the windows' menus, shortcuts and settings
    // serve; nullptr when it has gone.
    virtual void Attach(App* app) = 0;

    // The question or alert box (OptionDialog::Ask): the caption of the
    // button pressed.
    virtual std::string Ask(const std::string& message, const std::string& icon, const std::string& buttons,
                            const std::string& title, bool sound) = 0;
    // A plain message box with an OK button.
    virtual void TellPlainly(const std::string& text) = 0;
    // A question or alert is on screen, waiting for its answer.
    virtual bool QuestionShowing() = 0;
    // Calls done, once, when no question or other modal window is up any
    // more (on the loop's next turn when none is). Nothing polls meanwhile.
    virtual void WhenNoQuestion(std::function<void()> done) = 0;
    // An Extras, About or Quick Reference window is on screen.
    virtual bool ProgramWindowOpen() = 0;

    // The Ctrl-drop handler of the main window: one question for the whole
    // drop, then the action chosen, for this item.
    virtual void DeleteDroppedItem(const FolderItem& item) = 0;
    // Shreds every item in the Trash of the item's volume.
    virtual void ShredDiskTrash(const FolderItem& item) = 0;
    // Shreds every trash, after the notice on storage that keeps old copies.
    virtual void ShredEveryTrash() = 0;
    // The Extras window, modally (brought to the front when open already).
    virtual void ShowExtras() = 0;
    // The About window, modally.
    virtual void ShowAbout() = 0;
    // The Quick Reference, left on screen; closed is called once it has gone.
    virtual void ShowQuickReference(std::function<void()> closed) = 0;

    // The shredding window of this launch, when it has one.
    virtual void CloseShredWindow() = 0;
    // Closes every window, each running its own closing work; false when
    // one of them failed to (noted).
    virtual bool CloseEveryWindow() = 0;
};

// The windows, brought up now when they are not yet. When they cannot be
// (their library is missing or broken), the launch ends here, noted and
// told on standard error, with a status that is not 0.
Windows& TheWindows();
// The windows when they are up; nullptr before.
Windows* WindowsIfUp();
// Brings the windows up and hands them back. The program loads its windows'
// library from beside itself or from where it is installed; a test program
// that links them in gives its own.
using WindowsStarter = std::function<Windows*(std::string& whyNot)>;
void SetWindowsStarter(WindowsStarter starter);
// True when the toolkit's application already runs in this process (a test
// program's): the windows then come up with the application object. The
// program's own launches have none until the windows bring it.
using ToolkitRunning = std::function<bool()>;
void SetToolkitRunning(ToolkitRunning running);
bool ToolkitRuns();

} // namespace quillon
