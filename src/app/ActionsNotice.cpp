// SPDX-License-Identifier: GPL-3.0-or-later
// Where the actions are when the keys held at launch cannot be read.
#include "app/App.h"
#include "app/Windows.h"

#include "settings/PreferencesItem.h"

namespace quillon {
namespace {

// Remembered in the settings file once the user has been told.
const char* const toldSetting = "WaylandNoticeFlag";

const char* const notice =
    "In this session Quillon cannot see which keys are held when it starts, so items dropped on it always go "
    "to the Trash and a double-click always opens the Trash.\n\n"
    "The other actions are in two menus. Right-click Quillon's launcher for Empty Trash…, Extras… and "
    "About Quillon. Right-click selected items in the file manager for \"Delete, shred or force-delete with "
    "Quillon…\" and, on a mounted volume, \"Volume actions with Quillon…\" (in GNOME Files and Caja under "
    "Scripts, once the command quillon-file-manager-actions install has been run).";

} // namespace

void App::TellWhereTheActionsAre()
{
    if (!LaunchKeysUnreadable || !pref || pref->GetPrefBoolean(toldSetting, false))
        return;
    pref->SetPrefBoolean(toldSetting, true);
    pref->WritePrefFile();
    TheWindows().Ask(notice, "note", "D:OK", "Quillon Alert", false);
}

} // namespace quillon
