// SPDX-License-Identifier: GPL-3.0-or-later
// The keys held at launch, read from a real X server with keys held through
// XTEST.
#include "TestSupport.h"
#include "app/App.h"

#include <gtest/gtest.h>
#include <cstdlib>

using namespace quillon;
using namespace quillon::test;

namespace {

struct HeldAtLaunch {
    std::vector<std::string> keys;
    bool command, shift, option;
};

class LaunchKeysTest : public ::testing::TestWithParam<HeldAtLaunch> {
protected:
    void SetUp() override
    {
        if (!x.running())
            GTEST_SKIP() << "Xvfb could not start";
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ensureApplication();
    }

    // One server for the program, started by its first case: the toolkit's
    // application, made once, stays connected to it from case to case.
    static XServer& server()
    {
        static XServer shared;
        return shared;
    }
    XServer& x = server();
};

TEST_P(LaunchKeysTest, AreRecordedOnce)
{
    const HeldAtLaunch& held = GetParam();
    App app;
    {
        HeldKeys keys(x.display(), held.keys);
        app.getKeyStateatLaunch();
    }
    EXPECT_EQ(app.KeyCommandDown, held.command);
    EXPECT_EQ(app.KeyShiftDown, held.shift);
    EXPECT_EQ(app.KeyOptionDown, held.option);

    // Read once per process: keys held later change nothing.
    HeldKeys later(x.display(), {"ctrl", "shift", "alt"});
    app.getKeyStateatLaunch();
    EXPECT_EQ(app.KeyCommandDown, held.command);
    EXPECT_EQ(app.KeyShiftDown, held.shift);
    EXPECT_EQ(app.KeyOptionDown, held.option);
}

INSTANTIATE_TEST_SUITE_P(Keys, LaunchKeysTest,
                         ::testing::Values(HeldAtLaunch{{}, false, false, false},
                                           HeldAtLaunch{{"ctrl"}, true, false, false},
                                           HeldAtLaunch{{"ctrl", "shift"}, true, true, false},
                                           HeldAtLaunch{{"e"}, true, true, false},
                                           // The lowest key held is the one read: A, not E.
                                           HeldAtLaunch{{"a", "e"}, false, false, false},
                                           HeldAtLaunch{{"ctrl", "alt"}, true, false, true},
                                           HeldAtLaunch{{"shift"}, false, true, false},
                                           HeldAtLaunch{{"ctrl", "shift", "alt"}, true, true, true}));

} // namespace
