// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of one launch. Without options every argument is an item
// (the launcher's "quillon %F"), even one that looks like an option. The
// desktop's other entries say what they want with options that come first and
// end with "--"; everything after "--" is an item, whatever it looks like:
//     quillon --launch-keys=ctrl+shift --            (the launcher's Extras…)
//     quillon --launch-keys=ctrl --selection -- %F   (a file manager's selection)
//     quillon --launch-keys=ctrl --selection --uris -- %U
//     quillon --launch-keys=ctrl --selection --volumes -- %F  (a volume's actions)
// "--uris" takes file URIs and absolute paths alike, as a desktop entry's %U
// may give either.
// "--launch-keys=" takes "none" or any of "ctrl", "shift", "alt" joined by
// "+": this launch runs exactly as if those keys were held when it started.
// As the first argument, "--help" (or "-h") and "--version" ask for the help
// text or the version; any other first argument that begins with "-" is an
// option this program does not know (launchers pass absolute paths, so no
// dropped item ever begins with "-").
#include "app/App.h"

#include <optional>
#include <string>
#include <vector>

namespace quillon {

enum class LaunchRequest { Run, Help, Version };

struct LaunchArguments {
    // What the command line asks for: a launch, or only a text.
    LaunchRequest request = LaunchRequest::Run;
    // The keys the command line gives; none when the keyboard decides.
    std::optional<App::LaunchKeys> keys;
    // The items are a file manager's selection: none at all means nothing to do
    // (not a launch without items).
    bool selection = false;
    // The items as absolute paths, links left as they are.
    std::vector<std::string> items;
    // Arguments given as URIs that name no file on this computer.
    std::vector<std::string> rejected;
    // The items must be mounted volumes ("--volumes"): a file manager's
    // volume actions.
    bool volumes = false;
    // Items of such a launch that are not mounted volumes, left alone.
    std::vector<std::string> notVolumes;
    // Why the command line cannot be followed; empty when it can. Nothing is
    // done with a command line that cannot be followed.
    std::string error;
};

// Reads the arguments (without the program's name); relative items are taken
// from the folder cwd (left relative, so naming nothing, when cwd is empty).
LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments, const std::string& cwd);
LaunchArguments ParseLaunchArguments(int argc, char** argv);

// Answers what the command line asks of a terminal, before any window or
// display is needed: the help text or the version on standard output (status
// 0), or a usage error on standard error (status 2, noted in the log). No
// value when the command line asks for a launch.
std::optional<int> AnswerCommandLine(const LaunchArguments& arguments);

// Why this launch cannot open its windows (no display named, or the named X
// display does not answer); empty when it can, or when Qt is told to use a
// platform of its own choosing (QT_QPA_PLATFORM).
std::string WhyNoDisplay();
// True when a Wayland desktop also offers its X server (XWayland), Qt's
// platform was not chosen by the user, and that X server answers: the
// windows then go through it (see main).
bool WindowsGoThroughXWayland();

// With "--volumes", moves every item that is not a mounted volume (links
// followed, as an opened item is) from the items to notVolumes.
void SetAsideNonVolumes(LaunchArguments& arguments);

// Tells the user (and the log) about the URIs and non-volumes left alone. Needs the
// application object's event loop for its message.
void TellRejectedItems(const LaunchArguments& arguments);

} // namespace quillon
