// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopSession.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>

namespace quillon::session {
namespace {

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The command name of the process that listens on the X socket; empty when
// the kernel cannot say (a TCP display, or a server outside this process
// namespace).
std::string serverProcessName(Display* display)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer || peer.pid <= 0)
        return {};
    std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the program's windows would talk Wayland, decided from the
// environment alone, as it is asked before any window is up: the platform
// QT_QPA_PLATFORM names, when set. Otherwise, where a Wayland socket and an X
// display are both named, the program sends its windows to the X display when
// that answers (and when it does not, no plain X server is there to read the
// keys from either); a Wayland session that names no socket is left to Qt,
// which follows the session type: Wayland.
bool windowsTalkWayland()
{
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform)
        return std::strncmp(platform, "wayland", 7) == 0;
    return !set("WAYLAND_DISPLAY");
}

} // namespace

bool EnvironmentSaysWayland()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (type && std::strcmp(type, "wayland") == 0) || set("WAYLAND_DISPLAY");
}

bool DisplayIsPlainXServer(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return false;
    const std::string server = serverProcessName(display);
    XCloseDisplay(display);
    for (const char* plain : {"Xorg", "X", "Xorg.bin", "Xvfb", "Xephyr", "Xnest", "Xvnc", "Xtigervnc"}) {
        if (server == plain)
            return true;
    }
    return false;
}

bool KeysHiddenAtLaunch()
{
    if (!EnvironmentSaysWayland())
        return false;
    if (windowsTalkWayland())
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return true;
    return !DisplayIsPlainXServer(display);
}

} // namespace quillon::session
