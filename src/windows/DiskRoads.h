// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/FolderItem.h"

namespace quillon {

// Shreds every item in this user's trashes on the item's volume, each with
// its record; an item that stays is noted and the walk goes on.
void ShredVolumeTrash(const FolderItem& item);

} // namespace quillon
