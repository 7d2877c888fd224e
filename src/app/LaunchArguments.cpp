#include "app/LaunchArguments.h"

#include "app/Failures.h"
#include "platform/FileURI.h"
#include "ui/ImplicitWindow.h"
#include "ui/OptionDialog.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quillon {
namespace {

const std::string keysOption = "--launch-keys=";
const std::string selectionOption = "--selection";
const std::string urisOption = "--uris";
const std::string endOfOptions = "--";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isOption(const std::string& argument)
{
    return startsWith(argument, keysOption) || argument == selectionOption || argument == urisOption ||
           argument == endOfOptions;
}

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

std::string absolute(const std::string& item, const std::string& cwd)
{
    // In a folder that no longer exists a relative name stays relative, and
    // so names nothing, rather than something below "/".
    if (!item.empty() && item[0] != '/' && !cwd.empty())
        return cwd + "/" + item;
    return item;
}

} // namespace

LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments, const std::string& cwd)
{
    LaunchArguments parsed;
    std::size_t first = 0;
    bool uris = false;
    // The options are read only when the first argument is one of them; a
    // dropped item always arrives as an absolute path.
    if (!arguments.empty() && isOption(arguments[0])) {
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
            } else {
                parsed.error = "unknown or repeated option \"" + option + "\"";
                return parsed;
            }
        }
        if (first == arguments.size()) {
            parsed.error = "the options must end with \"--\" before the items";
            return parsed;
        }
        ++first;
    }
    for (std::size_t i = first; i < arguments.size(); ++i) {
        if (!uris) {
            parsed.items.push_back(absolute(arguments[i], cwd));
        } else if (const std::optional<std::string> path = LocalPathOfFileURI(arguments[i])) {
            parsed.items.push_back(*path);
        } else {
            parsed.rejected.push_back(arguments[i]);
        }
    }
    return parsed;
}

LaunchArguments ParseLaunchArguments(int argc, char** argv)
{
    std::string cwd;
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    return ParseLaunchArguments(std::vector<std::string>(argv + 1, argv + argc), cwd);
}

bool TellLaunchArgumentProblems(const LaunchArguments& arguments)
{
    if (!arguments.error.empty()) {
        Failures::Note("quillon", arguments.error);
        std::fprintf(stderr, "quillon: %s\n", arguments.error.c_str());
        ImplicitWindow<OptionDialog>::get().Ask(
            "Quillon was started with a command line it does not understand, so it did nothing: " + arguments.error + ".",
            "Stop", "D:OK", "Quillon Alert", true);
        return false;
    }
    if (arguments.rejected.empty())
        return true;
    std::string text = arguments.rejected.size() == 1
                           ? "This item is not a file on this computer, so Quillon left it alone:"
                           : std::to_string(arguments.rejected.size()) +
                                 " items are not files on this computer, so Quillon left them alone:";
    constexpr std::size_t named = 5;
    for (std::size_t i = 0; i < arguments.rejected.size(); ++i) {
        Failures::Note(arguments.rejected[i], "not a file on this computer");
        if (i < named)
            text += "\n" + arguments.rejected[i];
    }
    if (arguments.rejected.size() > named)
        text += "\n... and " + std::to_string(arguments.rejected.size() - named) + " more.";
    ImplicitWindow<OptionDialog>::get().Ask(text, "note", "D:OK", "Quillon Alert", true);
    return true;
}

} // namespace quillon
