#include "platform/Trash.h"

#include "platform/MountTable.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon {
namespace {

using detail::MountEntry;

std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string(g_get_home_dir());
}

std::string dataHome()
{
    // An XDG_DATA_HOME that is not absolute is to be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    return homeDirectory() + "/.local/share";
}

std::string homeTrashTop()
{
    return dataHome() + "/Trash";
}

std::string resolvedOrAbsolute(const std::string& path)
{
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    return detail::absolutePath(path);
}

// Device of the path, or of its nearest existing folder above when it is
// not there (yet).
bool deviceOf(const std::string& path, dev_t& device)
{
    std::string current = detail::absolutePath(path);
    while (!current.empty()) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        current = detail::parentPath(current);
    }
    return false;
}

bool isRealDirectory(const std::string& path, struct stat& st)
{
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder we may keep trash in: exists, is a folder (not a link to one), is ours.
bool isOwnDirectory(const std::string& path)
{
    struct stat st {};
    return isRealDirectory(path, st) && st.st_uid == ::getuid();
}

bool makeOwnDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnDirectory(path);
}

bool makeDirectoryWithParents(const std::string& path)
{
    return g_mkdir_with_parents(path.c_str(), 0700) == 0 && isOwnDirectory(path);
}

TrashDirectory trashAt(const std::string& top)
{
    return {FolderItem(top), FolderItem(top + "/files"), FolderItem(top + "/info")};
}

// $topdir/.Trash is shared by every user of a volume only under these
// conditions; anything else could be a trap laid by another user.
std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool sharedTrashIsUsable(const std::string& topdir)
{
    struct stat st {};
    const std::string shared = inFolder(topdir, ".Trash");
    const bool exists = ::lstat(shared.c_str(), &st) == 0;
    const bool isFolder = exists && S_ISDIR(st.st_mode);   // lstat: a link is no folder
    const bool isSticky = isFolder && (st.st_mode & S_ISVTX) != 0;
    return isSticky;
}

std::string sharedTrashTop(const std::string& topdir)
{
    return inFolder(topdir, ".Trash/" + std::to_string(::getuid()));
}

std::string privateTrashTop(const std::string& topdir)
{
    return inFolder(topdir, ".Trash-" + std::to_string(::getuid()));
}

// The folder itself when it exists, else the nearest existing one above it.
std::string nearestExisting(const std::string& path)
{
    std::string current = detail::absolutePath(path);
    struct stat st {};
    while (!current.empty() && ::lstat(current.c_str(), &st) != 0)
        current = detail::parentPath(current);
    return current.empty() ? std::string("/") : resolvedOrAbsolute(current);
}

// The home trash serves the file system it lives on. Decided by the mount
// table rather than st_dev: overlayfs may report another device for a file
// than for the folder holding it.
bool belongsToHomeTrash(const std::string& canonicalPath, const std::vector<MountEntry>& table)
{
    const MountEntry* itemMount = detail::deepestMountHolding(table, canonicalPath);
    const MountEntry* homeMount = detail::deepestMountHolding(table, nearestExisting(homeTrashTop()));
    if (itemMount && homeMount)
        return itemMount->mountPath == homeMount->mountPath;
    dev_t itemDevice = 0, homeDevice = 0;
    return deviceOf(canonicalPath, itemDevice) && deviceOf(homeTrashTop(), homeDevice) && itemDevice == homeDevice;
}

bool belongsToHomeTrash(const std::string& canonicalPath)
{
    return belongsToHomeTrash(canonicalPath, detail::readMountTable());
}

// g_file_trash picks the home trash when the item's st_dev is that of the home folder.
bool gioChoosesHomeTrash(const std::string& path)
{
    struct stat item {}, home {};
    return ::lstat(path.c_str(), &item) == 0 && ::stat(g_get_home_dir(), &home) == 0
        && item.st_dev == home.st_dev;
}

// The listed volume whose file system holds path; nullptr outside them.
const MountEntry* volumeHolding(const std::vector<MountEntry>& volumes, const std::string& path)
{
    return detail::deepestMountHolding(volumes, path);
}

bool volumeIsReadOnly(const std::string& topdir)
{
    struct statvfs info {};
    return ::statvfs(topdir.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

TrashDirectory volumeTrash(const std::string& topdir, bool create)
{
    if (volumeIsReadOnly(topdir))
        return {};
    if (sharedTrashIsUsable(topdir)) {
        const std::string top = sharedTrashTop(topdir);
        if (isOwnDirectory(top) || (create && makeOwnDirectory(top)))
            return trashAt(top);
    }
    const std::string top = privateTrashTop(topdir);
    if (isOwnDirectory(top) || (create && makeOwnDirectory(top)))
        return trashAt(top);
    return {};
}

bool completeTrash(const TrashDirectory& trash)
{
    return makeOwnDirectory(trash.files.PosixPath()) && makeOwnDirectory(trash.info.PosixPath());
}

// GIO caches the home and data folders the first time it is asked; it may
// only choose the home trash for us while its view still equals ours.
bool gioAgreesOnHome()
{
    return homeDirectory() == g_get_home_dir() && dataHome() == g_get_user_data_dir();
}

// freedesktop "Trash 1.0": name.ext, name.2.ext, name.3.ext ...
std::string numberedName(const std::string& name, int number)
{
    if (number == 1)
        return name;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return name + "." + std::to_string(number);
    return name.substr(0, dot) + "." + std::to_string(number) + name.substr(dot);
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The move GIO makes: the complete .trashinfo first (its exclusive creation
// reserves the name), then the rename; the info file goes again when the
// rename fails, so a failure leaves nothing behind.
Status trashWithInfo(const std::string& path, const TrashDirectory& trash, const std::string& recordedPath)
{
    char* escaped = g_uri_escape_string(recordedPath.c_str(), "/", FALSE);
    const std::string info = std::string("[Trash Info]\nPath=") + escaped + "\nDeletionDate=" + deletionDate() + "\n";
    g_free(escaped);

    const std::string name = detail::baseName(path);
    for (int number = 1; number < 100000; ++number) {
        const std::string trashName = numberedName(name, number);
        const std::string infoPath = trash.info.PosixPath() + "/" + trashName + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Status::fromErrno(infoPath);
        }
        const bool written = writeAll(fd, info);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            ::unlink(infoPath.c_str());
            return Status::failure(error, infoPath);
        }
        if (renameNoReplace(path, trash.files.PosixPath() + "/" + trashName))
            return Status::ok();
        const int error = errno;
        ::unlink(infoPath.c_str());
        if (error != EEXIST)
            return Status::failure(error, path);
    }
    return Status::failure(EEXIST, path);
}

Status trashWithGio(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved)
        return Status::ok();
    const int code = detail::errnoFromGError(error);
    g_error_free(error);
    return Status::failure(code, path);
}

} // namespace

TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create)
{
    if (item.IsNone())
        return {};
    const std::string path = detail::canonicalNoFollow(item.PosixPath());
    if (belongsToHomeTrash(path)) {
        const TrashDirectory home = trashAt(homeTrashTop());
        if (create) {
            if (!makeDirectoryWithParents(home.top.PosixPath()) || !completeTrash(home))
                return {};
        } else if (!isOwnDirectory(home.top.PosixPath())) {
            return {};
        }
        return home;
    }
    const auto volumes = detail::listedVolumes();
    const MountEntry* volume = volumeHolding(volumes, path);
    if (!volume)
        return {};
    const TrashDirectory trash = volumeTrash(volume->mountPath, create);
    if (trash.top.IsNone() || (create && !completeTrash(trash)))
        return {};
    return trash;
}

std::vector<TrashDirectory> AllTrashDirectories()
{
    std::vector<TrashDirectory> found;
    auto add = [&found](const std::string& top) {
        for (const auto& known : found)
            if (known.top.PosixPath() == top)
                return;
        found.push_back(trashAt(top));
    };
    if (isOwnDirectory(homeTrashTop()))
        add(homeTrashTop());
    const auto table = detail::readMountTable();
    for (const auto& volume : detail::listedVolumes()) {
        if (belongsToHomeTrash(volume.mountPath, table))
            continue;
        if (sharedTrashIsUsable(volume.mountPath) && isOwnDirectory(sharedTrashTop(volume.mountPath)))
            add(sharedTrashTop(volume.mountPath));
        if (isOwnDirectory(privateTrashTop(volume.mountPath)))
            add(privateTrashTop(volume.mountPath));
    }
    return found;
}

bool IsInsideTrash(const FolderItem& item)
{
    if (item.IsNone())
        return false;
    const std::string path = detail::canonicalNoFollow(item.PosixPath());
    if (detail::isSameOrBelow(path, resolvedOrAbsolute(homeTrashTop())))
        return true;
    for (const auto& mount : detail::readMountTable()) {
        if (!detail::isSameOrBelow(path, mount.mountPath))
            continue;
        if (detail::isSameOrBelow(path, sharedTrashTop(mount.mountPath))
            || detail::isSameOrBelow(path, privateTrashTop(mount.mountPath)))
            return true;
    }
    return false;
}

Status MoveToTrash(const FolderItem& item)
{
    if (item.IsNone())
        return Status::failure(ENOENT, {});
    struct stat st {};
    if (::lstat(item.PosixPath().c_str(), &st) != 0)
        return Status::fromErrno(item.PosixPath());
    const std::string path = detail::canonicalNoFollow(item.PosixPath());
    // A mounted volume cannot go into a trash folder of its own or another's.
    const auto table = detail::readMountTable();
    if (const MountEntry* mount = detail::deepestMountHolding(table, path); !mount || mount->mountPath == path)
        return Status::failure(EBUSY, item.PosixPath());
    const bool toHomeTrash = belongsToHomeTrash(path, table);
    if (gioAgreesOnHome() && gioChoosesHomeTrash(path) == toHomeTrash)
        return trashWithGio(path);

    // GIO would pick another trash than ours (a home we have left, a device
    // number overlayfs made up): make the same move ourselves.
    const TrashDirectory trash = TrashDirectoryFor(item, true);
    if (trash.top.IsNone())
        return Status::failure(ENOTSUP, item.PosixPath());
    if (toHomeTrash)
        return trashWithInfo(path, trash, path);
    const auto volumes = detail::listedVolumes();
    const MountEntry* volume = volumeHolding(volumes, path);
    const std::string topdir = volume ? volume->mountPath : "/";
    // Volume trashes record the path below the volume's top folder.
    std::string relative = path.substr(topdir == "/" ? 1 : topdir.size() + 1);
    return trashWithInfo(path, trash, relative);
}

} // namespace quillon
