// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file managers' actions that live in each user's own folders: the
// scripts of GNOME Files (Nautilus) and Caja, and the custom actions of
// Thunar. Dolphin's and Nemo's actions are installed system-wide with the
// program and need none of this.
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace quillon::desktop {

// The two actions, by their menu names.
extern const char* const DeleteActionName;   // "Delete, shred or force-delete with Quillon…"
extern const char* const VolumeActionName;   // "Volume actions with Quillon…"

// Where this user's file managers look.
struct ActionPlaces {
    std::string nautilusScripts;              // $XDG_DATA_HOME/nautilus/scripts
    std::string cajaScripts;                  // $XDG_CONFIG_HOME/caja/scripts
    std::string thunarActions;                // $XDG_CONFIG_HOME/Thunar/uca.xml
    std::vector<std::string> thunarDefaults;  // $XDG_CONFIG_DIRS/Thunar/uca.xml, in order
    static ActionPlaces FromEnvironment();
};

// What a run did: one line per thing done or refused; ok is false when
// anything was refused or failed (the rest is still done).
struct Outcome {
    bool ok = true;
    std::vector<std::string> lines;
};

// Puts both scripts in both scripts folders and both actions in Thunar's
// file, replacing earlier ones of this program. Never replaces a file that is
// not one of this program's scripts, and leaves every other Thunar action as
// it is; a Thunar file that is not a well-formed actions file is left alone.
Outcome InstallFileManagerActions(const ActionPlaces& places);
// Takes away what InstallFileManagerActions put there; nothing else.
Outcome RemoveFileManagerActions(const ActionPlaces& places);

// The script both file managers run for an action (the volume action's
// takes only mounted volumes), and whether a file's text is one of them.
std::string ScriptText(bool volumes = false);
bool IsQuillonScript(const std::string& text);

// Thunar's actions file without this program's actions, or with them (the
// earlier ones replaced); none when the text is not a well-formed actions
// file. Everything else is kept character for character.
std::optional<QString> WithoutQuillonActions(const QString& actions);
std::optional<QString> WithQuillonActions(const QString& actions);

} // namespace quillon::desktop
