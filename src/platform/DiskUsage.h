// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Space that items take on their disk.
#include "platform/FolderItem.h"

#include <cstdint>

namespace quillon {

// The space the item itself takes on its disk, in bytes (its allocated
// blocks; a link is the link, a folder its own entry only); 0 when absent.
std::int64_t PhysicalLength(const FolderItem& item);

} // namespace quillon
