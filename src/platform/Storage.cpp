#include "platform/Storage.h"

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

struct KnownFileSystem {
    unsigned long magic;
    const char* name;
    const char* reason;   // nullptr: overwrites land in place
};

// statfs magic numbers; the names are the kernel's own.
const KnownFileSystem knownFileSystems[] = {
    {0x9123683EUL, "btrfs", "btrfs is a copy-on-write file system: rewritten blocks go to new places"},
    {0x2FC12FC1UL, "zfs", "ZFS is a copy-on-write file system: rewritten blocks go to new places"},
    {0xCA451A4EUL, "bcachefs", "bcachefs is a copy-on-write file system: rewritten blocks go to new places"},
    {0xF2F52010UL, "f2fs", "F2FS is a log-structured file system: rewritten blocks go to new places"},
    {0x3434UL, "nilfs2", "NILFS is a log-structured file system: rewritten blocks go to new places"},
    {0x72B6UL, "jffs2", "JFFS2 is a log-structured file system: rewritten blocks go to new places"},
    {0x24051905UL, "ubifs", "UBIFS is a log-structured file system: rewritten blocks go to new places"},
    {0x794C7630UL, "overlay", "an overlay file system writes a changed file to a copy in its upper layer"},
    {0x6969UL, "nfs", "a network file system: the server decides where data is written"},
    {0xFF534D42UL, "cifs", "a network file system: the server decides where data is written"},
    {0xFE534D42UL, "smb2", "a network file system: the server decides where data is written"},
    {0x00C36400UL, "ceph", "a network file system: the server decides where data is written"},
    {0x01021997UL, "9p", "a network file system: the server decides where data is written"},
    {0x65735546UL, "fuse", "a FUSE file system: its program decides where data is written"},
    {0xEF53UL, "ext4", nullptr},
    {0x58465342UL, "xfs", nullptr},
    {0x4D44UL, "vfat", nullptr},
    {0x2011BAB0UL, "exfat", nullptr},
    {0x5346544EUL, "ntfs", nullptr},
    {0x01021994UL, "tmpfs", nullptr},
};

std::string readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The type name the mount table gives the file system on device dev.
std::string mountTableType(dev_t dev)
{
    std::ifstream in("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device;
        fields >> id >> parent >> device;
        if (device != wanted)
            continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        tail >> found;   // the last mount of the device wins, like the visible one
    }
    return found;
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Whether the block device behind dev is solid state: a partition is its
// disk's, a loop device that of its backing file, a device-mapper or md
// device solid state when any device below it is. -1 when unknown.
int solidStateDevice(dev_t dev, int depth)
{
    if (depth > 8 || major(dev) == 0)
        return -1;
    std::string sysDir = canonical("/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    if (sysDir.empty())
        return -1;
    struct stat st {};
    if (::stat((sysDir + "/partition").c_str(), &st) == 0)
        sysDir = sysDir.substr(0, sysDir.rfind('/'));

    const std::string backing = readLine(sysDir + "/loop/backing_file");
    if (!backing.empty()) {
        struct stat file {};
        if (::stat(backing.c_str(), &file) == 0)
            return solidStateDevice(file.st_dev, depth + 1);
        return -1;
    }

    const std::string slaves = sysDir + "/slaves";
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
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool looked = fd >= 0 && ::fstat(fd, &st) == 0 && ::fstatfs(fd, &fs) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!looked) {
        info.reason = "the storage of this item cannot be looked at";
        return info;
    }
    const unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    const KnownFileSystem* known = nullptr;
    for (const KnownFileSystem& candidate : knownFileSystems) {
        if (candidate.magic == magic)
            known = &candidate;
    }
    info.fileSystem = mountTableType(st.st_dev);
    if (info.fileSystem.empty())
        info.fileSystem = known ? known->name : "unknown";
    if (known && known->reason) {
        info.copyOnWrite = true;
        info.reason = known->reason;
        return info;
    }
    if (info.fileSystem.rfind("fuse", 0) == 0) {
        info.copyOnWrite = true;
        info.reason = "a FUSE file system: its program decides where data is written";
        return info;
    }
    info.solidState = solidStateDevice(st.st_dev, 0) == 1;
    if (info.solidState)
        info.reason = "the volume is on a solid-state device, which writes changed blocks to new cells";
    return info;
}

} // namespace quillon
