// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of one launch: items as they are given, the program's own
// options only before "--", and a clear refusal of what it cannot follow.
#include "app/LaunchArguments.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillon;

namespace {

struct Keys {
    bool command, shift, option;
};

struct ArgumentsCase {
    const char* label;
    std::vector<std::string> arguments;
    bool error;
    std::optional<Keys> keys;
    bool selection;
    std::vector<std::string> items;
    std::vector<std::string> rejected;
};

class LaunchArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(LaunchArgumentsTest, AreReadAsGiven)
{
    const ArgumentsCase& c = GetParam();
    const LaunchArguments parsed = ParseLaunchArguments(c.arguments, "/here");
    EXPECT_EQ(!parsed.error.empty(), c.error) << parsed.error;
    if (c.error) {
        EXPECT_TRUE(parsed.items.empty()) << "a command line that cannot be followed hands on no item";
        return;
    }
    ASSERT_EQ(parsed.keys.has_value(), c.keys.has_value());
    if (c.keys) {
        EXPECT_EQ(parsed.keys->command, c.keys->command);
        EXPECT_EQ(parsed.keys->shift, c.keys->shift);
        EXPECT_EQ(parsed.keys->option, c.keys->option);
        EXPECT_FALSE(parsed.keys->unreadable);
    }
    EXPECT_EQ(parsed.selection, c.selection);
    EXPECT_EQ(parsed.items, c.items);
    EXPECT_EQ(parsed.rejected, c.rejected);
}

const std::string odd = "/tmp/new\nline $HOME `x` * '\"\xff";

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArgumentsTest,
    ::testing::Values(
        // The launcher's own "quillon %F": every argument is an item.
        ArgumentsCase{"NoOptionsEveryArgumentIsAnItem", {"/a", "-style", "--help", "rel", odd}, false, std::nullopt,
                      false, {"/a", "/here/-style", "/here/--help", "/here/rel", odd}, {}},
        ArgumentsCase{"OptionAfterAnItemIsAnItem", {"/a", "--launch-keys=ctrl", "--"}, false, std::nullopt, false,
                      {"/a", "/here/--launch-keys=ctrl", "/here/--"}, {}},
        ArgumentsCase{"NoArguments", {}, false, std::nullopt, false, {}, {}},
        // The launcher's actions.
        ArgumentsCase{"OpenTrash", {"--launch-keys=none", "--"}, false, Keys{false, false, false}, false, {}, {}},
        ArgumentsCase{"EmptyTrash", {"--launch-keys=ctrl", "--"}, false, Keys{true, false, false}, false, {}, {}},
        ArgumentsCase{"Extras", {"--launch-keys=ctrl+shift", "--"}, false, Keys{true, true, false}, false, {}, {}},
        ArgumentsCase{"About", {"--launch-keys=ctrl+alt", "--"}, false, Keys{true, false, true}, false, {}, {}},
        ArgumentsCase{"AllThreeInAnyOrder", {"--launch-keys=alt+shift+ctrl", "--"}, false, Keys{true, true, true},
                      false, {}, {}},
        // After "--" nothing is an option.
        ArgumentsCase{"ItemsThatLookLikeOptions",
                      {"--launch-keys=ctrl", "--selection", "--", "-rf", "--launch-keys=alt", "--", "--uris", odd},
                      false, Keys{true, false, false}, true,
                      {"/here/-rf", "/here/--launch-keys=alt", "/here/--", "/here/--uris", odd}, {}},
        ArgumentsCase{"SelectionWithoutItems", {"--selection", "--launch-keys=ctrl", "--"}, false,
                      Keys{true, false, false}, true, {}, {}},
        ArgumentsCase{"OnlyTheEnd", {"--", "--selection"}, false, std::nullopt, false, {"/here/--selection"}, {}},
        ArgumentsCase{"URIsDecodedOthersSetAside",
                      {"--uris", "--", "file:///tmp/a%20b", "file:///tmp/%0A%FF", "sftp://host/x", "/plain/path",
                       "file://localhost/x"},
                      false, std::nullopt, false, {"/tmp/a b", "/tmp/\n\xff", "/plain/path", "/x"}, {"sftp://host/x"}},
        // Dolphin gives a local file's %U as its plain path; a relative name
        // is no URI and no path.
        ArgumentsCase{"URIsOrAbsolutePaths", {"--uris", "--", "/a b/c", "file:///d", "rel", "-x"}, false,
                      std::nullopt, false, {"/a b/c", "/d"}, {"rel", "-x"}},
        // What cannot be followed.
        ArgumentsCase{"NoEndOfOptions", {"--launch-keys=ctrl"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"NoEndBeforeItems", {"--launch-keys=ctrl", "/a"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"UnknownKey", {"--launch-keys=cmd", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"KeyTwice", {"--launch-keys=ctrl+ctrl", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"NoKeys", {"--launch-keys=", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"KeysWithCapitals", {"--launch-keys=Ctrl", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"TrailingPlus", {"--launch-keys=ctrl+", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"KeysGivenTwice", {"--launch-keys=ctrl", "--launch-keys=none", "--"}, true, std::nullopt,
                      false, {}, {}},
        // A first argument that looks like an option is one: a launcher's
        // items are absolute paths.
        ArgumentsCase{"UnknownFirstOption", {"-rf", "/a"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"UnknownOption", {"--force", "--"}, true, std::nullopt, false, {}, {}},
        ArgumentsCase{"UnknownOptionAmongThem", {"--selection", "--force", "--"}, true, std::nullopt, false, {},
                      {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LaunchArgumentsWithoutAFolder, LeaveRelativeItemsRelative)
{
    // The folder the launch started in is gone: a relative name then names
    // nothing rather than something below "/".
    const LaunchArguments parsed = ParseLaunchArguments({"rel", "/abs"}, "");
    EXPECT_EQ(parsed.items, (std::vector<std::string>{"rel", "/abs"}));
}

} // namespace
