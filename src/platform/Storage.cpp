// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Storage.h"

#include "platform/FileSystemKinds.h"
#include "platform/FolderItem.h"
#include "platform/MountTable.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillon {
namespace {

std::string readLine(const std::string& path)
{
    // A file that cannot be opened, or is empty, gives an empty line, which the callers below take
    // as "not there".
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether the block device behind dev is solid state: a partition is its
// disk's, a loop device that of its backing file, a device-mapper or md
// device solid state when any device below it is. -1 when unknown.
int solidStateDevice(dev_t dev, int depth)
{
    // Eight levels stop a cycle of backing files or stacked devices. Major 0 holds devices with no
    // block device behind them, such as tmpfs, so nothing in sysfs answers for them.
    if (depth > 8 || major(dev) == 0)
        return -1;
    std::string sysDir =
        ResolvedItem(FolderItem("/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev))))
            .PosixPath();
    struct stat st {};
    // Only a partition's folder has a partition file. Its parent is the whole disk (sda1 gives
    // sda), whose queue holds the flag.
    if (::stat((sysDir + "/partition").c_str(), &st) == 0)
        sysDir = ParentPath(sysDir);

    // A loop device answers as the device holding its backing file does. A backing file that
    // cannot be looked at leaves the answer unknown.
    const std::string backing = readLine(sysDir + "/loop/backing_file");
    if (!backing.empty()) {
        struct stat file {};
        if (::stat(backing.c_str(), &file) == 0)
            return solidStateDevice(file.st_dev, depth + 1);
        return -1;
    }

    const std::string slaves = sysDir + "/slaves";
    // A device with slaves, such as device-mapper or md, is solid state when one device below it
    // is: one SSD and one spinning disk give 1. With no readable slave, the device's own flag
    // decides.
    if (::stat(slaves.c_str(), &st) == 0) {
        bool anyBelow = false;
        bool anySolid = false;
        if (DIR* list = ::opendir(slaves.c_str())) {
            while (const dirent* entry = ::readdir(list)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                unsigned maj = 0, min = 0;
                if (std::sscanf(readLine(slaves + "/" + name + "/dev").c_str(), "%u:%u", &maj, &min) == 2) {
                    anyBelow = true;
                    if (solidStateDevice(makedev(maj, min), depth + 1) == 1)
                        anySolid = true;
                }
            }
            ::closedir(list);
        }
        if (anyBelow)
            return anySolid ? 1 : 0;
    }

    const std::string rotational = readLine(sysDir + "/queue/rotational");
    if (rotational == "0")
        return 1;
    if (rotational == "1")
        return 0;
    return -1;
}

} // namespace

StorageInfo StorageOf(const std::string& path)
{
    StorageInfo info;
    struct stat st {};
    struct statfs fs {};
    // O_PATH needs no read permission on the item, and with O_NOFOLLOW it opens a link itself, so
    // fstat and fstatfs look at the same object.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool looked = fd >= 0 && ::fstat(fd, &st) == 0 && ::fstatfs(fd, &fs) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!looked) {
        info.reason = "the storage of this item cannot be looked at";
        return info;
    }
    const detail::FileSystemKind* kind = detail::fileSystemKind(static_cast<unsigned long>(fs.f_type));
    detail::MountEntry mount;
    // The mount table's name comes first, such as "fuse.sshfs", which the kernel's magic number
    // cannot tell apart. The table of kinds is only the fallback.
    if (detail::mountHolding(path, mount))
        info.fileSystem = mount.fsType;
    if (info.fileSystem.empty())
        info.fileSystem = kind ? kind->name : "unknown";
    if (kind && kind->overwriteCaveat) {
        info.copyOnWrite = true;
        info.reason = kind->overwriteCaveat;
        return info;
    }
    // A prefix test: "fuse", "fuseblk" and "fuse.sshfs" all match.
    if (info.fileSystem.rfind("fuse", 0) == 0) {
        info.copyOnWrite = true;
        info.reason = "a FUSE file system: its program decides where data is written";
        return info;
    }
    // Only a definite 1 counts. An unknown device leaves reason empty, so the overwrite counts as
    // in place.
    info.solidState = solidStateDevice(st.st_dev, 0) == 1;
    if (info.solidState)
        info.reason = "the volume is on a solid-state device, which writes changed blocks to new cells";
    return info;
}

} // namespace quillon
