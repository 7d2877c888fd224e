// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small facts and services of the running system.
#include <functional>
#include <string>
#include <sys/types.h>

namespace quillon::sys {

// Gestalt selectors "sysv", "sys1", "sys2", "sys3": this system offers every
// facility of the 10.5-and-later paths, so it answers as that level.
// Returns false for an unknown selector.
bool Gestalt(const std::string& selector, int& value);

// What only the program's windows can do, done by the windows' side once it
// is up (see SetWindowHooks). Before that, and in a launch that shows no
// window, nothing is frontmost, nothing is raised, no beep sounds and no
// address is shown.
bool IsAppFrontmost();
// Raises the program's visible windows and asks for the focus.
void SetAppFrontmost();
void Beep();
// Hands the address to the desktop's default handler; false when none took it.
bool ShowURL(const std::string& url);

// The windows' side of the calls above; an empty member keeps its call's
// windowless answer.
struct WindowHooks {
    std::function<bool()> isFrontmost;
    std::function<void()> bringToFront;
    std::function<void()> beep;
    std::function<bool(const std::string& url)> showURL;
};
// Installed by the windows' side when it comes up; {} when it goes.
void SetWindowHooks(WindowHooks hooks);
// One line to the system log at debug level.
void DebugLog(const std::string& line);
// One line to the system log at warning level: something the user asked
// for was not done.
void LogFailure(const std::string& line);
std::string ProcessName();
pid_t ProcessID();
// Takes the user's locale from the environment, with UTF-8 characters even
// where it names another set (the windows' toolkit works in UTF-8 and would
// switch to it when it comes up): messages and names read the same before
// and after a window is shown.
void UseTheUsersLocale();
// In a child between fork and exec: every signal back to its default action
// and none blocked, whatever this program set for itself, since an ignored
// signal and the mask outlive exec. Async-signal-safe.
void DefaultSignalsInChild();
// Lets the event loop process pending events once.
void DoEvents();
// Whether the file at path (a link is not followed) is the image of a running
// program: the system refuses to open it for writing with ETXTBSY. A file
// this user may not write for other reasons is not busy.
bool IsRunningProgram(const std::string& path);

} // namespace quillon::sys
