// SPDX-License-Identifier: GPL-3.0-or-later
// The session decides whether the keys held at launch can be read: its
// environment, confirmed by the X server the program reaches, with a real
// Xvfb and a real XWayland under a headless Weston.
#include "platform/DesktopSession.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace quillon::test;

namespace {

struct SessionEnvironment {
    const char* label;
    const char* sessionType;
    const char* waylandDisplay;
    bool wayland;
};

class SessionEnvironmentTest : public ::testing::TestWithParam<SessionEnvironment> {};

TEST_P(SessionEnvironmentTest, NamesTheSession)
{
    ScopedEnvironment type("XDG_SESSION_TYPE", GetParam().sessionType);
    ScopedEnvironment socket("WAYLAND_DISPLAY", GetParam().waylandDisplay);
    EXPECT_EQ(session::EnvironmentSaysWayland(), GetParam().wayland);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionEnvironmentTest,
    ::testing::Values(SessionEnvironment{"X11", "x11", nullptr, false},
                      SessionEnvironment{"NothingSaid", nullptr, nullptr, false},
                      SessionEnvironment{"EmptySocket", nullptr, "", false},
                      SessionEnvironment{"Wayland", "wayland", "wayland-0", true},
                      SessionEnvironment{"TypeOnly", "wayland", nullptr, true},
                      SessionEnvironment{"SocketOnly", nullptr, "wayland-0", true},
                      SessionEnvironment{"TtyWithSocket", "tty", "wayland-1", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DisplayServer, XvfbIsAPlainXServerAndXWaylandIsNot)
{
    XServer x;
    ASSERT_TRUE(x.running());
    EXPECT_TRUE(session::DisplayIsPlainXServer(x.display().c_str()));

    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    WaylandCompositor weston(runtime.path());
    ASSERT_TRUE(weston.running()) << weston.failure();
    EXPECT_FALSE(session::DisplayIsPlainXServer(weston.display().c_str()));
    // A display that no server answers cannot tell of any key either.
    EXPECT_FALSE(session::DisplayIsPlainXServer(":4095"));
}

// With a Wayland session's environment the decision follows the display the
// program reaches: XWayland hides the keys, a plain X server does not. In an
// X11 session nothing changes, whatever the display. Asked before any window
// is up, so with no application object at all.
TEST(DisplayServer, ConfirmsTheEnvironment)
{
    XServer x;
    ASSERT_TRUE(x.running());
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    WaylandCompositor weston(runtime.path());
    ASSERT_TRUE(weston.running()) << weston.failure();

    ScopedEnvironment socket("WAYLAND_DISPLAY", weston.socket().c_str());
    // The program chooses its windows' platform itself.
    ScopedEnvironment noChoice("QT_QPA_PLATFORM", nullptr);
    {
        ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
        ScopedEnvironment display("DISPLAY", weston.display().c_str());
        EXPECT_TRUE(session::KeysHiddenAtLaunch());
    }
    {
        ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
        ScopedEnvironment display("DISPLAY", x.display().c_str());
        EXPECT_FALSE(session::KeysHiddenAtLaunch());
    }
    {
        ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
        ScopedEnvironment display("DISPLAY", nullptr);
        EXPECT_TRUE(session::KeysHiddenAtLaunch());
    }
    // The platform chosen for the windows: Wayland hides the keys whatever
    // the X display; X or no windows at all leave it to the display.
    for (const auto& [platform, hidden] : {std::pair{"wayland", true}, std::pair{"wayland-egl", true},
                                           std::pair{"xcb", false}, std::pair{"offscreen", false}}) {
        ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
        ScopedEnvironment display("DISPLAY", x.display().c_str());
        ScopedEnvironment chosen("QT_QPA_PLATFORM", platform);
        EXPECT_EQ(session::KeysHiddenAtLaunch(), hidden) << platform;
    }
    {
        // A Wayland session that names no socket: Qt follows the session type.
        ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
        ScopedEnvironment noSocket("WAYLAND_DISPLAY", nullptr);
        ScopedEnvironment display("DISPLAY", x.display().c_str());
        EXPECT_TRUE(session::KeysHiddenAtLaunch());
    }
    {
        ScopedEnvironment type("XDG_SESSION_TYPE", "x11");
        ScopedEnvironment noSocket("WAYLAND_DISPLAY", nullptr);
        ScopedEnvironment display("DISPLAY", weston.display().c_str());
        EXPECT_FALSE(session::KeysHiddenAtLaunch());
    }
}

} // namespace
