// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DiskUsage.h"

#include <sys/stat.h>

namespace quillon {

std::int64_t PhysicalLength(const FolderItem& item)
{
    struct stat st {};
    if (item.IsNone() || ::lstat(item.PosixPath().c_str(), &st) != 0)
        return 0;
    // st_blocks counts 512-byte units whatever the file system's block size.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

} // namespace quillon
