// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Volumes.h"

#include "platform/MountTable.h"
#include "platform/Placement.h"
#include "platform/System.h"
#include "platform/UserFolders.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon {
namespace detail {

namespace {

// An absolute path with no empty, "." or ".." component and no trailing
// "/": already in the form absolutePath gives.
bool isPlainAbsolute(const std::string& path)
{
    // Empty or relative paths need absolutePath's full work, so they are never plain.
    if (path.empty() || path[0] != '/')
        return false;
    if (path.size() == 1)
        return true;
    if (path.back() == '/')
        return false;
    // Each pass checks the component that follows the slash at `slash`, starting from the leading
    // one: for "/a/b" it checks "a", then "b". Because a trailing "/" was already refused, an
    // empty component can only come from "//".
    for (std::size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::size_t next = path.find('/', slash + 1);
        const std::size_t length = (next == std::string::npos ? path.size() : next) - slash - 1;
        if (length == 0 || (length == 1 && path[slash + 1] == '.')
            || (length == 2 && path[slash + 1] == '.' && path[slash + 2] == '.'))
            return false;
    }
    return true;
}

} // namespace

// Works on the text alone, with no link followed: a relative path gets the working directory in
// front, then components are rebuilt with empty and "." ones dropped and each ".." removing the
// one before it. With a working directory of "/home/u", "a/../b" becomes "/home/u/b", and "/.."
// stays "/".
std::string absolutePath(const std::string& path)
{
    // Most paths asked about are in that form already (every launch item is).
    if (isPlainAbsolute(path))
        return path;
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        // The buffer is trimmed to the real length. When getcwd fails (a removed or too deep
        // working directory), the relative path is taken from the root.
        std::string cwd(PATH_MAX, '\0');
        if (::getcwd(cwd.data(), cwd.size()))
            cwd.resize(std::strlen(cwd.c_str()));
        else
            cwd = "/";
        full = cwd + "/" + full;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using "<=" makes the text after the last slash a component too; its end falls back to the
    // string's size.
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    // When every component was dropped or popped, the answer is the root.
    return result.empty() ? "/" : result;
}

// "/" is its own name, and a path with no slash is returned whole. A trailing slash gives an empty
// name ("/a/" gives ""), so callers pass plain paths.
std::string baseName(const std::string& path)
{
    if (path == "/")
        return "/";
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares whole components on the text: "/mnt/usb" holds "/mnt/usb" and "/mnt/usb/x" but not
// "/mnt/usbstick", because the character after the prefix must be "/" or the end. The root holds
// every absolute path.
bool isSameOrBelow(const std::string& path, const std::string& dir)
{
    if (dir == "/")
        return !path.empty() && path[0] == '/';
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0)
        return false;
    return path.size() == dir.size() || path[dir.size()] == '/';
}

namespace {

std::vector<MountEntry> readMountTableNow()
{
    std::vector<MountEntry> table;
    GList* mounts = g_unix_mounts_get(nullptr);
    for (GList* node = mounts; node; node = node->next) {
        auto* mount = static_cast<GUnixMountEntry*>(node->data);
        MountEntry entry;
        entry.mountPath = g_unix_mount_get_mount_path(mount);
        entry.devicePath = g_unix_mount_get_device_path(mount);
        entry.fsType = g_unix_mount_get_fs_type(mount);
        entry.readOnly = g_unix_mount_is_readonly(mount);
        entry.systemInternal = g_unix_mount_is_system_internal(mount);
        // The guessed name is a new string that this code frees. The other getters' strings are
        // copied into std::string before the list and its entries are freed below.
        if (char* name = g_unix_mount_guess_name(mount)) {
            entry.guessedName = name;
            g_free(name);
        }
        // A later entry for the same path overwrites the earlier one in place. The table keeps one
        // entry per mount path, at the first one's position but with the last mount's data.
        bool replaced = false;
        for (auto& earlier : table) {
            // Mounted over: the later mount is the one visible at that path.
            if (earlier.mountPath == entry.mountPath) {
                earlier = entry;
                replaced = true;
            }
        }
        if (!replaced)
            table.push_back(std::move(entry));
    }
    g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
    return table;
}

} // namespace

std::vector<MountEntry> readMountTable()
{
    // The table is read again only after it changed: the kernel flags an open
    // /proc/self/mountinfo with POLLPRI once after every mount or unmount.
    static const int watch = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // The descriptor, the cached table and its freshness flag are statics shared by every caller
    // in the process. The descriptor is opened once and never closed.
    static std::vector<MountEntry> table;
    static bool current = false;
    pollfd changed{watch, POLLPRI, 0};
    // A zero timeout makes poll only check for a pending event, without waiting. With no
    // descriptor, the table is read again on every call.
    if (watch < 0 || (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR))))
        current = false;
    if (!current) {
        table = readMountTableNow();
        // The cache is trusted next time only when a working watch can report changes. The first
        // call always reads, because current starts false.
        current = watch >= 0;
    }
    return table;
}

// The longest mount path that holds path wins: for "/home/u/x" with mounts "/" and "/home", it
// picks "/home". It returns null when none holds it (a relative path, or an empty table). The
// result points into table.
const MountEntry* deepestMountHolding(const std::vector<MountEntry>& table, const std::string& path)
{
    const MountEntry* best = nullptr;
    for (const auto& entry : table) {
        if (isSameOrBelow(path, entry.mountPath)
            && (!best || entry.mountPath.size() > best->mountPath.size()))
            best = &entry;
    }
    return best;
}

bool mountHolding(const std::string& path, MountEntry& found)
{
    // A fresh Placement for this call. The entry is copied out before that placement goes out of
    // scope.
    Placement placement;
    const MountEntry* mount = placement.MountHolding(path);
    if (mount)
        found = *mount;
    return mount != nullptr;
}

std::vector<MountEntry> listedVolumes()
{
    Placement placement;
    return placement.ListedVolumes();
}

// Gives 0 for no error. Errors outside G_IO_ERROR, and codes not listed, become EIO. Several codes
// share one errno: the filename, argument, not-mounted and file-kind codes give EINVAL, and both
// cancel codes give ECANCELED.
int errnoFromGError(const GError* error)
{
    if (!error)
        return 0;
    if (error->domain != G_IO_ERROR)
        return EIO;
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND: return ENOENT;
    case G_IO_ERROR_EXISTS: return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY: return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY: return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY: return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG: return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME: return EINVAL;
    case G_IO_ERROR_TOO_MANY_LINKS: return ELOOP;
    case G_IO_ERROR_NO_SPACE: return ENOSPC;
    case G_IO_ERROR_INVALID_ARGUMENT: return EINVAL;
    case G_IO_ERROR_PERMISSION_DENIED: return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED: return ENOTSUP;
    case G_IO_ERROR_NOT_MOUNTED: return EINVAL;
    case G_IO_ERROR_CANCELLED: return ECANCELED;
    case G_IO_ERROR_FAILED_HANDLED: return ECANCELED;
    case G_IO_ERROR_READ_ONLY: return EROFS;
    case G_IO_ERROR_BUSY: return EBUSY;
    case G_IO_ERROR_WOULD_BLOCK: return EAGAIN;
    case G_IO_ERROR_TIMED_OUT: return ETIMEDOUT;
    case G_IO_ERROR_NOT_REGULAR_FILE: return EINVAL;
    case G_IO_ERROR_NOT_SYMBOLIC_LINK: return EINVAL;
    default: return EIO;
    }
}

} // namespace detail

namespace {

using detail::MountEntry;


// statvfs follows links; a link is measured on the file system that holds it.
bool statvfsOfLooked(const std::string& itemPath, const struct stat& st, struct statvfs& info)
{
    std::string path = itemPath;
    // For a link, its parent folder is measured. When ParentPath gives an empty path, nothing is
    // measured and the answer is false.
    if (S_ISLNK(st.st_mode)) {
        path = ParentPath(path);
        if (path.empty())
            return false;
    }
    return ::statvfs(path.c_str(), &info) == 0;
}

bool statvfsOfItem(const FolderItem& item, struct statvfs& info)
{
    // The item is looked at once. A missing item answers false, and info is left untouched.
    const ItemLook look = item.Look();
    return look.exists && statvfsOfLooked(item.PosixPath(), look.st, info);
}

// Turns each "\xHH" escape of a by-label link name into that byte, so "My\x20Disk" becomes "My
// Disk". When the two characters after "x" are not both read as hex, the backslash is copied as it
// stands.
std::string unescapeUdevName(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            char hex[3] = {name[i + 2], name[i + 3], 0};
            char* end = nullptr;
            const long value = std::strtol(hex, &end, 16);
            if (end == hex + 2) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

std::string labelFromKernel(const std::string& mountPath)
{
    // Asks the mounted file system for its label with FS_IOC_GETFSLABEL on its root folder. Open
    // or ioctl failures (a file system without that call) give an empty label.
    const int fd = ::open(mountPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char label[FSLABEL_MAX + 1] = {};
    const bool ok = ::ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
    ::close(fd);
    // The buffer has one zeroed byte beyond FSLABEL_MAX, and strnlen stops there, so a label that
    // fills the field still ends.
    return ok ? std::string(label, strnlen(label, FSLABEL_MAX)) : std::string();
}

// udev's links, readable by every user where udev runs.
std::string labelFromUdev(const std::string& devicePath)
{
    // Both the device and each link are resolved through links, so a device path given as a link
    // still matches the by-label entry for the same node. The first match with a non-empty name
    // wins, and the "." and ".." entries are skipped.
    const std::string device = ResolvedItem(FolderItem(devicePath)).PosixPath();
    std::string label;
    if (DIR* dir = ::opendir("/dev/disk/by-label")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const FolderItem link(std::string("/dev/disk/by-label/") + entry->d_name);
            if (ResolvedItem(link).PosixPath() == device)
                label = unescapeUdevName(entry->d_name);
            if (!label.empty())
                break;
        }
        ::closedir(dir);
    }
    return label;
}

// The FAT boot sector keeps the label at byte 43 (FAT12/16) or 71 (FAT32);
// reading it needs read access to the device.
std::string labelFromFatBootSector(const std::string& devicePath)
{
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    unsigned char sector[512] = {};
    const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    // A short read, or a sector without the 0x55 0xAA boot signature in its last two bytes, is not
    // taken as FAT.
    if (got != static_cast<ssize_t>(sizeof sector) || sector[510] != 0x55 || sector[511] != 0xAA)
        return {};
    // The 16-bit sectors-per-FAT field at offset 22 is zero on FAT32, which selects the FAT32
    // layout for the label and signature offsets.
    const bool fat32 = sector[22] == 0 && sector[23] == 0;
    const std::size_t offset = fat32 ? 71 : 43;
    const std::size_t signatureOffset = fat32 ? 66 : 38;
    // The extended boot signature 0x29 marks that the volume label field is present.
    if (sector[signatureOffset] != 0x29)
        return {};
    // The label field is 11 bytes, padded at the end. "NO NAME" is the FAT placeholder for an
    // unlabelled volume and gives no label.
    std::string label(reinterpret_cast<const char*>(sector + offset), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    return label == "NO NAME" ? std::string() : label;
}

} // namespace

// Uses the stat the caller already took, so a link is judged by the file system that holds it. It
// returns nullopt when statvfs fails, which lets callers tell "unknown" from "writable".
std::optional<bool> detail::readOnlyNow(const std::string& path, const struct stat& itself)
{
    struct statvfs info {};
    if (!statvfsOfLooked(path, itself, info))
        return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

// Sources are tried in order until one answers: the kernel ioctl on the mount, then udev's
// by-label links, then the raw FAT boot sector. The last two are tried only for device paths under
// /dev/, and the boot sector only for vfat or msdos.
std::string detail::volumeLabel(const MountEntry& entry)
{
    std::string label = labelFromKernel(entry.mountPath);
    if (label.empty() && entry.devicePath.rfind("/dev/", 0) == 0) {
        label = labelFromUdev(entry.devicePath);
        if (label.empty() && (entry.fsType == "vfat" || entry.fsType == "msdos"))
            label = labelFromFatBootSector(entry.devicePath);
    }
    return label;
}

namespace {

// Shared between an async eject or unmount and its callback: the callback stores any error (which
// the waiter frees) and sets done, which ends the wait loop. It lives on the waiting function's
// stack, which returns only after done.
struct MountOperation {
    bool done = false;
    GError* error = nullptr;
};

void ejectFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* operation = static_cast<MountOperation*>(data);
    g_mount_eject_with_operation_finish(G_MOUNT(source), result, &operation->error);
    operation->done = true;
}

void unmountFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* operation = static_cast<MountOperation*>(data);
    g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &operation->error);
    operation->done = true;
}

// Ejects through the desktop's disk service (udisks behind GIO's volume
// monitor). GIO's own fallback monitor only runs umount(8), which umount2
// below does better, so handled is false when that is all there is.
Status ejectThroughDiskService(const std::string& mountPath, bool& handled)
{
    handled = false;
    // The private context is pushed as thread default before the monitor and the async call are
    // made. Their callbacks are then delivered to this context, so the loop below runs only this
    // operation and not the program's main loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GFile* wanted = g_file_new_for_path(mountPath.c_str());
    GMount* mount = nullptr;
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    // Stops at the first mount whose root equals the path, taking a reference on it before the
    // list is released.
    for (GList* node = mounts; node && !mount; node = node->next) {
        GFile* root = g_mount_get_root(G_MOUNT(node->data));
        if (g_file_equal(root, wanted))
            mount = G_MOUNT(g_object_ref(node->data));
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(wanted);

    Status status;
    // Mounts of type "GUnixMount" come from the fallback monitor and are left unhandled. Eject is
    // chosen over unmount when both are offered.
    if (mount && std::strcmp(G_OBJECT_TYPE_NAME(mount), "GUnixMount") != 0
        && (g_mount_can_eject(mount) || g_mount_can_unmount(mount))) {
        MountOperation operation;
        if (g_mount_can_eject(mount))
            g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                         ejectFinished, &operation);
        else
            g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                           unmountFinished, &operation);
        while (!operation.done)
            g_main_context_iteration(context, TRUE);
        // Handled is set even when the operation failed, so the caller reports this error rather
        // than trying again with umount2.
        handled = true;
        if (operation.error) {
            status = Status::failure(detail::errnoFromGError(operation.error), mountPath);
            g_error_free(operation.error);
        }
    }
    if (mount)
        g_object_unref(mount);
    g_object_unref(monitor);
    // The context is popped and released only after the monitor and mount references are dropped.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return status;
}

// umount(8) may unmount what fstab lets a user unmount; umount2 needs root.
Status unmountWithTool(const std::string& mountPath)
{
    gchar* argv[] = {const_cast<gchar*>("umount"), const_cast<gchar*>(mountPath.c_str()), nullptr};
    gchar* output = nullptr;
    gint waitStatus = 0;
    GError* error = nullptr;
    // A fixed environment: LC_ALL=C keeps umount's messages in English for the "busy" match below.
    // The tool is searched only in these system folders (SEARCH_PATH_FROM_ENVP), and signals are
    // reset to defaults in the child before exec.
    const char* environment[] = {"LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
    const bool ran = g_spawn_sync(nullptr, argv, const_cast<gchar**>(environment),
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL),
                                  [](gpointer) { sys::DefaultSignalsInChild(); }, nullptr, nullptr, &output,
                                  &waitStatus, &error);
    Status status;
    // When umount cannot be started at all, the failure is reported as EPERM.
    if (!ran) {
        status = Status::failure(EPERM, mountPath);
        g_clear_error(&error);
    } else if (!g_spawn_check_wait_status(waitStatus, nullptr)) {
        const bool busy = output && std::strstr(output, "busy");
        status = Status::failure(busy ? EBUSY : EPERM, mountPath);
    }
    g_free(output);
    return status;
}

} // namespace

// Each call lists the volumes afresh, as Volume(i) does, so an index taken from this count holds
// only while the mounts stay the same.
int VolumeCount()
{
    return static_cast<int>(detail::listedVolumes().size());
}

FolderItem Volume(int i)
{
    const auto volumes = detail::listedVolumes();
    if (i < 0 || i >= static_cast<int>(volumes.size()))
        return {};
    return FolderItem(volumes[static_cast<std::size_t>(i)].mountPath);
}

// True only for the exact mount point of a listed volume, never for a folder inside one or for no
// item.
bool IsVolumeRoot(const FolderItem& item, Placement& placement)
{
    return !item.IsNone() && placement.ListedVolumeAt(item.PosixPath()) != nullptr;
}

bool IsVolumeRoot(const FolderItem& item)
{
    Placement placement;
    return IsVolumeRoot(item, placement);
}

// True for a real folder (a link is not one) that lies on the same device as the home folder or
// "/" and is the root of its mount, matched by device and inode. Both "/" and a separate "/home"
// mount that holds $HOME pass.
bool IsStartupVolume(const FolderItem& item)
{
    if (item.IsNone())
        return false;
    struct stat itself {};
    if (::lstat(item.PosixPath().c_str(), &itself) != 0 || !S_ISDIR(itself.st_mode))
        return false;
    bool onTheSystem = false;
    struct stat system {};
    // stat follows links, so a home folder reached through a link counts by its target.
    for (const FolderItem& holder : {HomeFolder(), FolderItem("/")}) {
        if (!holder.IsNone() && ::stat(holder.PosixPath().c_str(), &system) == 0 && system.st_dev == itself.st_dev)
            onTheSystem = true;
    }
    if (!onTheSystem)
        return false;
    // A mount point is the root folder of its file system.
    const FolderItem mountPoint = MountPointOf(item);
    struct stat root {};
    return !mountPoint.IsNone() && ::lstat(mountPoint.PosixPath().c_str(), &root) == 0 &&
           root.st_dev == itself.st_dev && root.st_ino == itself.st_ino;
}

FolderItem MountPointOf(const FolderItem& item, Placement& placement)
{
    const MountEntry* mount = item.IsNone() ? nullptr : placement.MountHolding(item.PosixPath());
    return mount ? FolderItem(mount->mountPath) : FolderItem();
}

FolderItem MountPointOf(const FolderItem& item)
{
    Placement placement;
    return MountPointOf(item, placement);
}

// Gives the mount point only when it belongs to a listed volume; items on any other mount give
// none.
FolderItem VolumeRootOf(const FolderItem& item, Placement& placement)
{
    const FolderItem mountPoint = MountPointOf(item, placement);
    if (mountPoint.IsNone())
        return {};
    for (const auto& volume : placement.ListedVolumes())
        if (volume.mountPath == mountPoint.PosixPath())
            return mountPoint;
    return {};
}

FolderItem VolumeRootOf(const FolderItem& item)
{
    Placement placement;
    return VolumeRootOf(item, placement);
}

// The name is the label, else the guessed name, else the mount path's last component. For a root
// that is not a listed volume, it is the last component of its absolute path: "/mnt/data/" gives
// "data".
std::string VolumeName(const FolderItem& volumeRoot, Placement& placement)
{
    const MountEntry* entry = volumeRoot.IsNone() ? nullptr : placement.ListedVolumeAt(volumeRoot.PosixPath());
    if (!entry)
        return detail::baseName(detail::absolutePath(volumeRoot.PosixPath()));
    std::string name = placement.LabelOf(*entry);
    if (name.empty())
        name = entry->guessedName;
    if (name.empty())
        name = detail::baseName(entry->mountPath);
    return name;
}

std::string VolumeName(const FolderItem& volumeRoot)
{
    Placement placement;
    return VolumeName(volumeRoot, placement);
}

// False both when the volume is writable and when it cannot be measured (a missing item, a failing
// statvfs).
bool VolumeReadOnly(const FolderItem& item)
{
    struct statvfs info {};
    return statvfsOfItem(item, info) && (info.f_flag & ST_RDONLY) != 0;
}

bool VolumeReadOnly(const FolderItem& item, const ItemLook& look, Placement& placement)
{
    // A look that found nothing gives false; otherwise the placement decides from the look's stat.
    return look.exists && placement.ReadOnly(item.PosixPath(), look.st);
}

// Counts the blocks free to unprivileged users, in fragment-size units: 1000 blocks of 4096 bytes
// give 4096000. It returns -1 when the item cannot be measured.
std::int64_t VolumeFreeSize(const FolderItem& item)
{
    struct statvfs info {};
    if (!statvfsOfItem(item, info))
        return -1;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Counts all data blocks in fragment-size units, or returns -1 when the item cannot be measured.
std::int64_t VolumeSize(const FolderItem& item)
{
    struct statvfs info {};
    if (!statvfsOfItem(item, info))
        return -1;
    return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

// Gives the file system's preferred I/O block size, or 0 when the item cannot be measured.
std::uint32_t Blocksize(const FolderItem& item)
{
    struct statvfs info {};
    if (!statvfsOfItem(item, info))
        return 0;
    return static_cast<std::uint32_t>(info.f_bsize);
}

// Only listed volumes are ejected; anything else gives EINVAL. The disk service goes first, then
// umount2 directly. A refusal with EPERM (not root) goes to the umount tool, which fstab may let a
// user use, and any other errno is returned as it is.
Status EjectVolume(const FolderItem& volumeRoot)
{
    Placement placement;
    const MountEntry* listed = volumeRoot.IsNone() ? nullptr : placement.ListedVolumeAt(volumeRoot.PosixPath());
    if (!listed)
        return Status::failure(EINVAL, volumeRoot.PosixPath());
    const MountEntry entry = *listed;
    bool handled = false;
    Status status = ejectThroughDiskService(entry.mountPath, handled);
    if (handled)
        return status;
    if (::umount2(entry.mountPath.c_str(), 0) == 0)
        return Status::ok();
    if (errno == EPERM)
        return unmountWithTool(entry.mountPath);
    return Status::fromErrno(entry.mountPath);
}

} // namespace quillon
