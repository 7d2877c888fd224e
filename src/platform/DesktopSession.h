#pragma once
// What the desktop session lets a program know about the keyboard.
namespace quillon::session {

// True when the keys held at launch cannot be known: the session is a
// Wayland session (as the environment the desktop sets says), and the display
// connection confirms it (Qt talks Wayland, there is no X display to ask, or
// the X display is XWayland's, which learns of keys only while one of its
// windows has the focus). Decided from the session alone, never from whether
// a key is seen down. False in an X11 session.
bool KeysHiddenAtLaunch();

// The parts of that decision, for tests: whether the environment names a
// Wayland session, and whether the X server at the display (":N") is
// XWayland; the latter is true too when the server's process cannot be
// told (another host, another process namespace), since the environment
// then has the last word.
bool EnvironmentSaysWayland();
bool DisplayIsXWayland(const char* display);

} // namespace quillon::session
