// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop session lets a program know about the keyboard.
namespace quillon::session {

// True when the keys held at launch cannot be known: the session is a
// Wayland session (as the environment the desktop sets says), and the display
// connection confirms it (the windows would talk Wayland, as the environment
// chooses their platform, there is no X display to ask, or the X display is
// XWayland's, which learns of keys only while one of its windows has the
// focus). Decided from the session alone, never from whether
// a key is seen down. False in an X11 session.
bool KeysHiddenAtLaunch();

// The parts of that decision, for tests: whether the environment names a
// Wayland session, and whether the display (":N") is served by an X server of
// its own (Xorg, Xvfb, Xephyr, a VNC server), which sees the keyboard. A
// compositor that serves X through XWayland often holds the X socket itself
// and starts XWayland on demand, so anything else, a server whose process
// cannot be told included, counts as XWayland.
bool EnvironmentSaysWayland();
bool DisplayIsPlainXServer(const char* display);

} // namespace quillon::session
