// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-file-manager-actions: puts Quillon's actions into this user's file
// managers whose actions live in the user's own folders, or takes them away.
#include "desktop/FileManagerActions.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const usage =
    "Usage: quillon-file-manager-actions install|remove\n"
    "\n"
    "Adds to (install) or takes from (remove) this user's file managers the actions\n"
    "\"Delete, shred or force-delete with Quillon…\" and \"Volume actions with Quillon…\":\n"
    "  GNOME Files (Nautilus)  scripts in ~/.local/share/nautilus/scripts (menu: Scripts)\n"
    "  Caja                    scripts in ~/.config/caja/scripts (menu: Scripts)\n"
    "  Thunar                  custom actions in ~/.config/Thunar/uca.xml; the user's\n"
    "                          other actions stay as they are; before Thunar is\n"
    "                          installed the file is left for Thunar to make\n"
    "Each runs the selected items through Quillon as dropping them on it with Ctrl\n"
    "held would. Dolphin and Nemo need nothing: their actions come with Quillon.\n"
    "A file of the same name that is not Quillon's is never replaced or removed.\n"
    "Exit status: 0 when everything was done, 1 when anything was refused, 2 on a\n"
    "wrong command line.\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace quillon::desktop;
    // Help is checked first and returns 0 without reading any folder.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // Exactly one argument is accepted, so extra arguments, like unknown ones, fall through to the
    // usage text and exit status 2.
    const bool install = argc == 2 && std::strcmp(argv[1], "install") == 0;
    const bool remove = argc == 2 && std::strcmp(argv[1], "remove") == 0;
    if (!install && !remove) {
        std::fputs(usage, stderr);
        return 2;
    }
    const ActionPlaces places = ActionPlaces::FromEnvironment();
    const Outcome outcome = install ? InstallFileManagerActions(places) : RemoveFileManagerActions(places);
    // Each line starting with "not " goes to standard error and every other line to standard
    // output, so the two streams can be read apart.
    for (const std::string& line : outcome.lines)
        std::fprintf(line.rfind("not ", 0) == 0 ? stderr : stdout, "%s\n", line.c_str());
    // With no lines the run did nothing and refused nothing, so a short message keeps it from
    // ending silently.
    if (outcome.lines.empty())
        std::puts(install ? "nothing to do" : "nothing of Quillon's to remove");
    // Outcome.ok is false when anything was refused or failed, even though the rest was still
    // done; that gives exit status 1, as the usage text promises.
    return outcome.ok ? 0 : 1;
}
