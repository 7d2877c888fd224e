// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the user's own folders are: the one answer for the whole program.
// Each call reads the environment afresh, so a changed $HOME is seen at once.
#include "platform/FolderItem.h"

namespace quillon {

// $HOME when it is set and not empty, else the home folder of the user
// database, else "/".
FolderItem HomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. It may not
// exist yet.
FolderItem DataHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. It may not
// exist yet.
FolderItem ConfigHomeFolder();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. It may not
// exist yet.
FolderItem CacheHomeFolder();

} // namespace quillon
