// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system a walk started on, as rm --one-file-system keeps to it:
// a walk that deletes or shreds never enters or touches another mounted file
// system, nor another mount of the same one (a bind mount), nor anything
// below such a mount point.
#include "platform/Status.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quillon {

class OneFileSystem {
public:
    // The boundary of a walk over the entries of the folder at path (a link
    // to a folder counts as that folder). When the folder cannot be looked
    // at, every item is refused with that error.
    explicit OneFileSystem(const std::string& folder);

    // Ok when the item at path (a link itself, not followed) lies on the
    // folder's own mount and is not a mount point. EXDEV when it lies beyond;
    // the lookup's own error (ENOENT when it is gone) otherwise.
    Status Admits(const std::string& path) const;
    // The same for the file open at fd (named path in the result): checked
    // once the file is open, so that a path swapped meanwhile is caught.
    Status AdmitsOpen(int fd, const std::string& path) const;

private:
    struct Place {
        dev_t device = 0;
        std::uint64_t mountId = 0;   // 0 where the kernel does not say
        bool mountRoot = false;
    };
    static Status placeOf(int dirFd, const char* path, int flags, Place& place);
    Status admits(const Place& item, const std::string& path) const;

    Place m_start;
    Status m_startStatus;
};

} // namespace quillon
