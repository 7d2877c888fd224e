// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' side of the platform's window calls, on an X server of the
// test's own: the keys are read through the windows' connection, "in front"
// follows the focus between the program's window and another client's, and
// bringing the program to the front raises its windows.
#include "ui/DesktopWindows.h"

#include "platform/Keyboard.h"
#include "platform/System.h"
#include "TestSupport.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <X11/Xlib.h>
// Xlib's macros collide with GoogleTest's names.
#undef None
#undef Bool
#undef Status

using namespace quillon;
using namespace quillon::test;

namespace {

// Connections of this process to anything (the X server's among them).
int openSockets()
{
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// Lets the windows' events run until done answers true; false after 5 s.
bool waitUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 100; ++turn) {
        QApplication::processEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether window a is stacked above window b, both children of the root.
bool isAbove(Display* display, Window a, Window b)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    // Listed from the bottom of the stack to its top.
    int positionA = -1;
    int positionB = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == a)
            positionA = static_cast<int>(i);
        if (children[i] == b)
            positionB = static_cast<int>(i);
    }
    XFree(children);
    return positionA >= 0 && positionB >= 0 && positionA > positionB;
}

// The program's windows on a private X server, as the program brings them
// up; the server lasts as long as the application object, for every test.
class DesktopWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<XServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(x.running());
        ensureApplication();
        ASSERT_EQ(QApplication::platformName(), "xcb");
    }

    static inline std::unique_ptr<XServer> s_server;
    XServer& x = *s_server;
    ScopedEnvironment display{"DISPLAY", x.display().c_str()};
    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
};

TEST_F(DesktopWindows, KeysAreReadThroughTheWindowsConnection)
{
    const int before = openSockets();
    {
        HeldKeys ctrl(x.display(), {"ctrl"});
        EXPECT_TRUE(keyboard::AsyncCommandKey());
        EXPECT_FALSE(keyboard::AsyncShiftKey());
    }
    EXPECT_FALSE(keyboard::AsyncCommandKey());
    EXPECT_EQ(openSockets(), before) << "a second connection to the windows' display";

    // Another display named: a connection of the keyboard's own, to it.
    XServer other;
    ASSERT_TRUE(other.running());
    HeldKeys shift(other.display(), {"shift"});
    ScopedEnvironment elsewhere("DISPLAY", other.display().c_str());
    EXPECT_TRUE(keyboard::AsyncShiftKey());
    EXPECT_EQ(openSockets(), before + 1);
}

TEST_F(DesktopWindows, InFrontFollowsTheFocusAndBringingToFrontRaisesTheWindows)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([] { return sys::IsAppFrontmost(); })) << "the program's window has the focus";

    // Another client's window takes the focus.
    Display* client = XOpenDisplay(x.display().c_str());
    ASSERT_NE(client, nullptr);
    const Window other = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 100, 100, 0, 0, 0);
    XMapRaised(client, other);
    XSync(client, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XSetInputFocus(client, other, RevertToParent, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(waitUntil([] { return !sys::IsAppFrontmost(); })) << "another window has the focus";

    // Brought back: raised above the other window. (The focus is the window
    // manager's to give back, and this server runs none.)
    const Window own = static_cast<Window>(window.winId());
    EXPECT_FALSE(isAbove(client, own, other));
    sys::SetAppFrontmost();
    EXPECT_TRUE(waitUntil([&] { return isAbove(client, own, other); })) << "raised above the other window";
    XCloseDisplay(client);
}

} // namespace
