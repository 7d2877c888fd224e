// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LaunchArguments.h"
#include "app/Windows.h"

#include "platform/Failures.h"
#include "platform/Version.h"
#include "platform/FileURI.h"
#include "platform/FolderItem.h"
#include "platform/Keyboard.h"
#include "platform/Volumes.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quillon {
namespace {

const std::string keysOption = "--launch-keys=";
const std::string selectionOption = "--selection";
const std::string urisOption = "--uris";
const std::string volumesOption = "--volumes";
const std::string endOfOptions = "--";

// A text shorter than the prefix compares unequal, so an empty argument never matches.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The keys option matches by its prefix, because its value follows the "=", and the others match
// only whole; "--help" and "--version" are not counted here, since they are answered only as the
// first argument.
bool isOption(const std::string& argument)
{
    return startsWith(argument, keysOption) || argument == selectionOption || argument == urisOption || argument == volumesOption ||
           argument == endOfOptions;
}

// Its first two lines are also printed after a command-line error, cut out by the search for the
// second newline in AnswerCommandLine.
const char* const usage =
    "Usage: quillon [FILE]...\n"
    "  or:  quillon --launch-keys=KEYS [--selection] [--uris] [--volumes] -- [ITEM]...\n"
    "Move each FILE to the Trash; with the Ctrl key held, offer to delete it at once.\n"
    "Without FILE, open the Trash; with Ctrl held, offer to empty it; with Ctrl and\n"
    "Shift, open the Extras window; with Ctrl and Alt, the About window.\n"
    "\n"
    "  --launch-keys=KEYS  act as if KEYS were held at launch: none, or any of\n"
    "                      ctrl, shift and alt joined by +\n"
    "  --selection         the items are a file manager's selection: none at all\n"
    "                      means nothing to do\n"
    "  --uris              the items are file URIs or absolute paths\n"
    "  --volumes           the items must be mounted volumes; others are left alone\n"
    "  --                  end of the options: every later argument is an item\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when every item was handled as asked, 1 when one was not, the\n"
    "Trash or a window could not be opened, 2 for a command line that cannot be\n"
    "followed.\n";

// "none" gives no keys. Any other value is split at each "+", and every name must be ctrl, shift
// or alt, each used once. For example, "ctrl+shift" sets command and shift. "ctrl+ctrl", "ctrl+"
// (an empty last name) and "" (one empty name) all give no value, which the caller reports as an
// error.
std::optional<App::LaunchKeys> keysNamed(const std::string& names)
{
    App::LaunchKeys keys;
    if (names == "none")
        return keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = names.find('+', start);
        const std::string name = names.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool* key = name == "ctrl" ? &keys.command : name == "shift" ? &keys.shift : name == "alt" ? &keys.option : nullptr;
        if (!key || *key)
            return std::nullopt;
        *key = true;
        if (plus == std::string::npos)
            return keys;
        start = plus + 1;
    }
}

// With cwd "/home/a", "notes.txt" becomes "/home/a/notes.txt"; an absolute path and an empty item
// pass unchanged.
std::string absolute(const std::string& item, const std::string& cwd)
{
    // In a folder that no longer exists a relative name stays relative, and
    // so names nothing, rather than something below "/".
    if (!item.empty() && item[0] != '/' && !cwd.empty())
        return cwd + "/" + item;
    return item;
}

} // namespace

// Options are read only when the first argument is one, and they run until "--". Each option may
// appear once, and anything else before "--" is an error, so an item can only come after it. A
// first argument "-" alone is not an option and is kept as an item.
LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments, const std::string& cwd)
{
    LaunchArguments parsed;
    std::size_t first = 0;
    bool uris = false;
    // The options are read only when the first argument is one of them; a
    // dropped item always arrives as an absolute path.
    if (!arguments.empty()) {
        const std::string& first = arguments[0];
        if (first == "--help" || first == "-h") {
            parsed.request = LaunchRequest::Help;
            return parsed;
        }
        if (first == "--version") {
            parsed.request = LaunchRequest::Version;
            return parsed;
        }
        if (first.size() > 1 && first[0] == '-' && !isOption(first)) {
            parsed.error = "unknown option \"" + first + "\"";
            return parsed;
        }
    }
    if (!arguments.empty() && isOption(arguments[0])) {
        // The loop stops on "--" with first at its index, or at the end when "--" never comes.
        for (; first < arguments.size() && arguments[first] != endOfOptions; ++first) {
            const std::string& option = arguments[first];
            if (startsWith(option, keysOption) && !parsed.keys) {
                parsed.keys = keysNamed(option.substr(keysOption.size()));
                if (!parsed.keys) {
                    parsed.error = "unknown keys in \"" + option + "\" (use none, or ctrl, shift and alt joined by +)";
                    return parsed;
                }
            } else if (option == selectionOption && !parsed.selection) {
                parsed.selection = true;
            } else if (option == urisOption && !uris) {
                uris = true;
            } else if (option == volumesOption && !parsed.volumes) {
                parsed.volumes = true;
            } else {
                parsed.error = "unknown or repeated option \"" + option + "\"";
                return parsed;
            }
        }
        if (first == arguments.size()) {
            parsed.error = "the options must end with \"--\" before the items";
            return parsed;
        }
        // Steps past "--" so that the items start right after it.
        ++first;
    }
    for (std::size_t i = first; i < arguments.size(); ++i) {
        // Without --uris every item is made absolute. With it, a path starting with "/" is kept as
        // given, a file URI is turned into its local path, and anything else is kept aside in
        // rejected rather than acted on.
        if (!uris) {
            parsed.items.push_back(absolute(arguments[i], cwd));
        } else if (!arguments[i].empty() && arguments[i][0] == '/') {
            // Some file managers give a local file's %U as its path.
            parsed.items.push_back(arguments[i]);
        } else if (const std::optional<std::string> path = LocalPathOfFileURI(arguments[i])) {
            parsed.items.push_back(*path);
        } else {
            parsed.rejected.push_back(arguments[i]);
        }
    }
    return parsed;
}

// getcwd with a null buffer allocates the text, which is freed here. When the call fails, cwd
// stays empty and relative items stay relative. argv + 1 skips the program's own name.
LaunchArguments ParseLaunchArguments(int argc, char** argv)
{
    std::string cwd;
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    return ParseLaunchArguments(std::vector<std::string>(argv + 1, argv + argc), cwd);
}

// A value means the process should end with it: 0 after help or version, or 1 if stdout could not
// be flushed, and 2 for a line with an error. No value means the launch goes on.
std::optional<int> AnswerCommandLine(const LaunchArguments& arguments)
{
    if (arguments.request == LaunchRequest::Help) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arguments.request == LaunchRequest::Version) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arguments.error.empty())
        return std::nullopt;
    // The error is also noted as a failure, so it counts like any item that was not handled.
    Failures::Note("quillon", arguments.error);
    const std::string firstLine = usage;
    std::fprintf(stderr, "quillon: %s\n%sTry 'quillon --help' for more information.\n", arguments.error.c_str(),
                 firstLine.substr(0, firstLine.find('\n', firstLine.find('\n') + 1) + 1).c_str());
    return 2;
}

// An empty result means windows may be tried. A platform forced to anything but xcb or wayland is
// not checked at all. An unset platform counts as not xcb, so WAYLAND_DISPLAY alone is enough;
// otherwise DISPLAY must be set and must answer.
std::string WhyNoDisplay()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value ? std::string(value) : std::string();
    };
    const std::string platform = set("QT_QPA_PLATFORM");
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
        return {};
    const std::string x = set("DISPLAY");
    if (!set("WAYLAND_DISPLAY").empty() && platform.rfind("xcb", 0) != 0)
        return {};
    if (x.empty())
        return "no display to show its windows on (DISPLAY and WAYLAND_DISPLAY are not set)";
    // Qt ends the process when it cannot reach the display: ask first,
    // through the connection that reads the keys next.
    if (keyboard::DisplayAnswers())
        return {};
    return "cannot open the display " + x;
}

// True only when no Qt platform is forced, both WAYLAND_DISPLAY and DISPLAY are set, and the X
// display answers.
bool WindowsGoThroughXWayland()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY") || !set("DISPLAY"))
        return false;
    return keyboard::DisplayAnswers();
}

// With --volumes, items whose resolved item is a volume root stay in items, in their order. Every
// other item moves to notVolumes, which TellRejectedItems reports later.
void SetAsideNonVolumes(LaunchArguments& arguments)
{
    if (!arguments.volumes)
        return;
    std::vector<std::string> volumes;
    for (std::string& item : arguments.items)
        (IsVolumeRoot(ResolvedItem(FolderItem(item))) ? volumes : arguments.notVolumes).push_back(std::move(item));
    arguments.items = std::move(volumes);
}

namespace {

// Every item is noted as a failure, but one alert names at most five. For example, 8 items give "8
// items are not ...", five paths, then "... and 3 more."
void tellLeftAlone(const std::vector<std::string>& items, const char* one, const char* many, const char* reason)
{
    if (items.empty())
        return;
    std::string text = items.size() == 1 ? std::string(one) : std::to_string(items.size()) + many;
    constexpr std::size_t named = 5;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Failures::Note(items[i], reason);
        if (i < named)
            text += "\n" + items[i];
    }
    if (items.size() > named)
        text += "\n... and " + std::to_string(items.size() - named) + " more.";
    TheWindows().Ask(text, "note", "D:OK", "Quillon Alert", true);
}

} // namespace

// Gives two separate alerts, the one for items that are not volumes before the one for rejected
// items; an empty list shows none.
void TellRejectedItems(const LaunchArguments& arguments)
{
    tellLeftAlone(arguments.notVolumes, "This item is not a mounted volume, so Quillon left it alone:",
                  " items are not mounted volumes, so Quillon left them alone:", "not a mounted volume");
    tellLeftAlone(arguments.rejected, "This item is not a file on this computer, so Quillon left it alone:",
                  " items are not files on this computer, so Quillon left them alone:", "not a file on this computer");
}

} // namespace quillon
