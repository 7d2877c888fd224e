// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/App.h"

#include "app/Console.h"
#include "app/Windows.h"
#include "platform/EventLoop.h"
#include "platform/Failures.h"
#include "platform/Scripts.h"
#include "platform/Text.h"
#include "platform/DesktopSession.h"
#include "platform/Filler.h"
#include "platform/ReservedPool.h"
#include "platform/FolderState.h"
#include "platform/Keyboard.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "maintenance/TrashStatistics.h"
#include "settings/PreferencesItem.h"
#include "ui/keypress.h"

#include <cstdio>
#include <unistd.h>

namespace quillon {
namespace {

App* s_app = nullptr;

} // namespace

App::App()
{
    s_app = this;
    m_console = std::make_unique<Console>();
    // Windows already up serve this application from now on, and so do
    // those of a toolkit that runs already in this process (a test
    // program's); otherwise they take it when they come up.
    if (Windows* windows = WindowsIfUp())
        windows->Attach(this);
    else if (ToolkitRuns())
        TheWindows();
}

App::~App()
{
    if (s_app == this) {
        s_app = nullptr;
        if (Windows* windows = WindowsIfUp())
            windows->Attach(nullptr);
    }
}

App* App::instance() { return s_app; }

void App::Event_Open()
{
    try {
        getKeyStateatLaunch();
    } catch (...) {
        Failures::NoteException("reading the keys held at launch");
        QuitNow(0);
    }
}

App::LaunchKeys App::ReadLaunchKeys()
{
    LaunchKeys held;
    // A key seen down here would be a test tool's, not the user's.
    if (session::KeysHiddenAtLaunch()) {
        held.unreadable = true;
        return held;
    }
    // One look at the keyboard: the keys as they were at one moment.
    const keyboard::Held now = keyboard::HeldNow();
    held.command = now.command;
    held.shift = now.shift;
    held.option = now.option;
    // Holding E at launch stands for Command and Shift.
    if (Text::Same(keypress::KeyTypedAmong(now.keys), "e")) {
        held.command = true;
        held.shift = true;
    }
    return held;
}

void App::getKeyStateatLaunch()
{
    if (keyStateisInitted != 0)
        return;
    const LaunchKeys held = ReadLaunchKeys();
    LaunchKeysUnreadable = held.unreadable;
    if (held.command)
        KeyCommandDown = true;
    if (held.shift)
        KeyShiftDown = true;
    if (held.option)
        KeyOptionDown = true;
    keyStateisInitted = 1;
}

void App::SetLaunchKeys(const LaunchKeys& keys)
{
    KeyCommandDown = keys.command;
    KeyShiftDown = keys.shift;
    KeyOptionDown = keys.option;
    LaunchKeysUnreadable = keys.unreadable;
    keyStateisInitted = 1;
}

void App::BeginHandedOverLaunch(const LaunchKeys& keys)
{
    SetLaunchKeys(keys);
    initted = 0;
    busyflag = false;
    GetFinderSelectionFault = false;
    Aliastrashflag = false;
    LaunchCancelled = false;
    DroppedFiles.clear();
    m_console->DoTrashFlag = false;
    m_console->OptionAnswer.clear();
    m_console->BeginLaunch();
}

void App::firstrun()
{
    try {
        pref = std::make_unique<PreferencesItem>();
        pref->InitPrefFile("Quillon Preferences");
        Version = pref->GetPrefNumber("version", 100);
        ShredPassCount = pref->GetPrefNumber("ShredPassCount", 1);
        AutoDeleteFlag = pref->GetPrefBoolean("AutoDeleteFlag", false);
        AutoDeleteDays = pref->GetPrefNumber("AutoDeleteDays", 10);
        AutoDeleteFull = pref->GetPrefNumber("AutoDeleteFull", 100);
        AutoAliasFlag = pref->GetPrefBoolean("AutoAliasFlag", false);
        pref->MacType = "pref";
        pref->MacCreator = "QuIl";
        if (Version != 1905)
            DotheIntro();
        TellWhereTheActionsAre();
    } catch (...) {
        Failures::NoteException("starting up");
        QuitNow(0);
    }
}

void App::DotheIntro()
{
    pref->SetPrefNumber("version", 1905);
    pref->WritePrefFile();
    // The launch goes on with what it was asked at once; the window stays
    // until the user closes it, and the program then takes its way out.
    TheWindows().ShowQuickReference([this] { menuWindowClosed(); });
}

void App::bye()
{
    // While the user has one of the program's windows on screen the program
    // stays; whoever opened it arms the timer again once it closes.
    if (Windows* windows = WindowsIfUp(); windows && windows->ProgramWindowOpen())
        return;
    // Items of this launch still on their way run first. A drop's first item
    // takes the whole selection, so the others mostly have nothing left to
    // do: they run now, and the timer comes back only after one that acted.
    if (LaunchEventsWaiting && LaunchEventsWaiting()) {
        loop::RunPostedNow();
        if (LaunchEventsWaiting() || m_console->byetimer.isActive()) {
            m_console->byetimer.start();
            return;
        }
    }
    try {
        m_console->TellTrashFailures();
        m_console->TellDeleteFailures();
        if (ShredWindowFlag)
            if (Windows* windows = WindowsIfUp())
                windows->CloseShredWindow();
        // A pool that a killed wipe left lowered goes back first, before
        // its fillers free their space.
        RestoreLoweredPools();
        // A filler that an earlier run could not remove (it was killed in
        // the middle of a wipe) fills its volume until someone does.
        for (int i = 0; i < VolumeCount(); ++i)
            RemoveLeftoverFillers(Volume(i));
        // Every launch passes here: only the trashes that changed since they
        // were last found tidy are read again.
        Scripts::QuillonCleanupWhereChanged(FileClockNow());
        AutoDeleteMethod();
    } catch (...) {
        Failures::NoteException("tidying the trashes on the way out");
    }
    // A later start handed its launch over and left: it was promised a
    // handling, so it runs now as a launch of its own, and its own action
    // arms the timer again.
    if (StartNextLaunch && StartNextLaunch())
        return;
    quitProcess(0);
}

void App::menuWindowClosed()
{
    // On a Linux desktop a program without a window cannot be reached: once
    // the last of the program's windows is gone it takes its usual way out.
    if (Windows* windows = WindowsIfUp(); !windows || !windows->ProgramWindowOpen())
        m_console->byetimer.start();
}

double App::GetAnyFolderSize(const FolderItem& item) { return TrashStatistics::WalkedSize(item); }

void App::StandardQuit() { quitProcess(0); }

void App::QuitNow(int code)
{
    Failures::Note(sys::ProcessName(), "an unexpected error ended the launch");
    quitProcess(code);
}

void App::quitProcess(int code)
{
    // Whatever road the quit takes, an item left undone shows in the status,
    // and so do the handed-over launches it leaves unhandled.
    if (s_app && s_app->DropWaitingLaunches)
        s_app->DropWaitingLaunches();
    if (s_app)
        s_app->DropRecordsAhead.Discard();
    if (code == 0)
        code = Failures::ExitStatus();
    // Closing each window runs its own closing work (the shredding window
    // removes the filler of a wipe cut short) before the process ends.
    if (Windows* windows = WindowsIfUp(); windows && !windows->CloseEveryWindow())
        code = 1;
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace quillon
