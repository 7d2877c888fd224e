// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/OneFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quillon {

OneFileSystem::OneFileSystem(const std::string& folder)
{
    // The folder as its path leads to it: the walk's items are inside what
    // a link standing for the folder points to.
    m_startStatus = placeOf(AT_FDCWD, folder.c_str(), 0, m_start);
    if (!m_startStatus)
        m_startStatus.path = folder;
}

// The device number tells file systems apart; the mount id (statx, Linux 5.8
// on) also tells a bind mount of the walk's own file system from the rest of
// it, and the mount-root attribute marks the mount point itself.
Status OneFileSystem::placeOf(int dirFd, const char* path, int flags, Place& place)
{
    struct statx st {};
    if (::statx(dirFd, path, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &st) != 0)
        return Status::fromErrno(path);
    place.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    place.mountId = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    place.mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return Status::ok();
}

Status OneFileSystem::admits(const Place& item, const std::string& path) const
{
    if (!m_startStatus)
        return Status::failure(m_startStatus.error, path);
    const bool otherFileSystem = item.device != m_start.device;
    const bool otherMount = item.mountId != 0 && m_start.mountId != 0 && item.mountId != m_start.mountId;
    const bool mountPoint = item.mountRoot;
    if (otherFileSystem || otherMount || mountPoint)
        return Status::failure(EXDEV, path);
    return Status::ok();
}

Status OneFileSystem::Admits(const std::string& path) const
{
    Place place;
    if (Status looked = placeOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, place); !looked)
        return Status::failure(looked.error, path);
    return admits(place, path);
}

Status OneFileSystem::AdmitsOpen(int fd, const std::string& path) const
{
    Place place;
    if (Status looked = placeOf(fd, "", AT_EMPTY_PATH, place); !looked)
        return Status::failure(looked.error, path);
    return admits(place, path);
}

} // namespace quillon
