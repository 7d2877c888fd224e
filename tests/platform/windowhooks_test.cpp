// SPDX-License-Identifier: GPL-3.0-or-later
// The window calls of a launch that shows no window, and after the windows'
// side installed its hooks (and withdrew them).
#include "platform/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

TEST(WindowHooks, WithoutWindowsNothingIsInFrontAndNoAddressIsShown)
{
    std::vector<std::string> calls;
    auto windowless = [] {
        EXPECT_FALSE(sys::IsAppFrontmost());
        EXPECT_FALSE(sys::ShowURL("file:///"));
        sys::SetAppFrontmost();
        sys::Beep();
    };
    windowless();

    sys::SetWindowHooks({[&] {
                             calls.push_back("front?");
                             return true;
                         },
                         [&] { calls.push_back("raise"); }, [&] { calls.push_back("beep"); },
                         [&](const std::string& url) {
                             calls.push_back("show " + url);
                             return true;
                         }});
    EXPECT_TRUE(sys::IsAppFrontmost());
    sys::SetAppFrontmost();
    sys::Beep();
    EXPECT_TRUE(sys::ShowURL("file:///a b"));
    EXPECT_EQ(calls, (std::vector<std::string>{"front?", "raise", "beep", "show file:///a b"}));

    // Withdrawn when the windows go.
    sys::SetWindowHooks({});
    windowless();
    EXPECT_EQ(calls.size(), 4u);
}

} // namespace
