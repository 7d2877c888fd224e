// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Trash.h"

#include "platform/Failures.h"
#include "platform/FileURI.h"
#include "platform/MountTable.h"
#include "platform/Placement.h"
#include "platform/UserFolders.h"
#include "platform/Volumes.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>
#include <iterator>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quillon {
namespace {

using detail::MountEntry;

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Beyond this many collisions the trash is not worth searching further.
constexpr int kMostTrashNames = 100000;

TrashClock& trashClock()
{
    static TrashClock clock;
    return clock;
}

std::string homeTrashTop()
{
    const std::string dataHome = DataHomeFolder().PosixPath();
    return (dataHome == "/" ? std::string() : dataHome) + "/Trash";
}

std::string resolvedOrAbsolute(const std::string& path, Placement& placement)
{
    return detail::absolutePath(placement.Resolved(path));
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

// Looked at first: the folder is there for every item but the first.
bool makeOwnDirectory(const std::string& path)
{
    if (isOwnDirectory(path))
        return true;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnDirectory(path);
}

bool makeDirectoryWithParents(const std::string& path)
{
    if (isOwnDirectory(path))
        return true;
    return g_mkdir_with_parents(path.c_str(), 0700) == 0 && isOwnDirectory(path);
}

TrashDirectory trashAt(const std::string& top)
{
    return {FolderItem(top), FolderItem(top + "/files"), FolderItem(top + "/info")};
}

// files/ and info/ are ours to list and delete in only as real folders of
// this user: through a link, emptying would delete in the folder it names.
// A part still missing is no refusal (there is nothing in it yet).
bool partsAreOwnFolders(const TrashDirectory& trash)
{
    auto usable = [](const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    };
    return usable(trash.files.PosixPath()) && usable(trash.info.PosixPath());
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// $topdir/.Trash is shared by every user of a volume only under these
// conditions; anything else could be a trap laid by another user.
bool sharedTrashIsUsable(const std::string& topdir)
{
    struct stat st {};
    const std::string shared = inFolder(topdir, ".Trash");
    const bool exists = ::lstat(shared.c_str(), &st) == 0;
    const bool isFolder = exists && S_ISDIR(st.st_mode);   // lstat: a link is no folder
    const bool isSticky = isFolder && (st.st_mode & S_ISVTX) != 0;
    return isSticky;
}

std::string sharedTrashTop(const std::string& topdir, uid_t user)
{
    return inFolder(topdir, ".Trash/" + std::to_string(user));
}

std::string privateTrashTop(const std::string& topdir, uid_t user)
{
    return inFolder(topdir, ".Trash-" + std::to_string(user));
}

struct TrashPlace {
    TrashDirectory trash;
    std::string topdir;        // the volume's top; empty for the home trash
    int error = ENOTSUP;       // why there is none
};

// The folder itself when it exists, else the nearest existing one above it.
std::string nearestExisting(const std::string& path, Placement& placement)
{
    std::string current = detail::absolutePath(path);
    struct stat st {};
    while (!current.empty() && ::lstat(current.c_str(), &st) != 0)
        current = ParentPath(current);
    return current.empty() ? std::string("/") : resolvedOrAbsolute(current, placement);
}

} // namespace

// The trash of each file system a placement looked at, and the file system
// of the home trash: what a drop would otherwise check and make again for
// each of its items.
struct Placement::TrashFacts {
    struct Known {
        std::string mountPath;
        bool created;
        TrashPlace place;
    };
    std::vector<Known> known;
    std::string homeTop;     // the home trash looked at
    std::string homeMount;   // the mount holding it; empty when none was found
    // This process's user, whose trashes these are: asked once, as every
    // item of a drop is checked against the trash folders named for it.
    std::optional<uid_t> user;
};

Placement::TrashFacts& Placement::Trashes()
{
    if (!m_trashes)
        m_trashes = std::make_shared<TrashFacts>();
    return *m_trashes;
}

namespace {

uid_t userOf(Placement& placement)
{
    std::optional<uid_t>& user = placement.Trashes().user;
    if (!user)
        user = ::getuid();
    return *user;
}

// The home trash serves the file system it lies on (or will lie on); empty
// when the mount table names none.
std::string homeTrashMountPath(Placement& placement)
{
    // Asked for every item; the answer stands while the home does.
    Placement::TrashFacts& facts = placement.Trashes();
    const std::string top = homeTrashTop();
    if (top == facts.homeTop && !facts.homeMount.empty())
        return facts.homeMount;
    const MountEntry* mount = placement.MountHolding(nearestExisting(top, placement));
    facts.homeMount = mount ? mount->mountPath : std::string();
    facts.homeTop = top;
    return facts.homeMount;
}

bool isListedVolume(const MountEntry& mount, Placement& placement)
{
    for (const auto& volume : placement.ListedVolumes())
        if (volume.mountPath == mount.mountPath)
            return true;
    return false;
}

TrashDirectory volumeTrash(const std::string& topdir, bool create)
{
    const uid_t user = ::getuid();
    if (sharedTrashIsUsable(topdir)) {
        const std::string top = sharedTrashTop(topdir, user);
        if (isOwnDirectory(top) || (create && makeOwnDirectory(top)))
            return trashAt(top);
    }
    const std::string top = privateTrashTop(topdir, user);
    if (isOwnDirectory(top) || (create && makeOwnDirectory(top)))
        return trashAt(top);
    return {};
}

bool completeTrash(const TrashDirectory& trash)
{
    return makeOwnDirectory(trash.files.PosixPath()) && makeOwnDirectory(trash.info.PosixPath());
}

// What stopped a trash folder from being made: the system's word where it
// gave one (ENOSPC, EACCES, ...), else "not supported" (the name is taken by
// something that is not our folder).
int creationError()
{
    return errno != 0 && errno != EEXIST && errno != ENOENT ? errno : ENOTSUP;
}

TrashPlace trashPlaceOfMount(const MountEntry& mount, bool create, Placement& placement);

// The trash of the item at path: on its own file system or nowhere.
TrashPlace trashPlaceFor(const std::string& path, bool create, Placement& placement)
{
    const MountEntry* holding = placement.MountHolding(path);
    if (!holding)
        return {};
    const MountEntry mount = *holding;
    // Each item of a drop would check and make the same trash folders again.
    auto& known = placement.Trashes().known;
    // The latest answer first: a trash made since an earlier look stands.
    for (auto k = known.rbegin(); k != known.rend(); ++k)
        if (k->mountPath == mount.mountPath && (k->created || !create))
            return k->place;
    const TrashPlace place = trashPlaceOfMount(mount, create, placement);
    known.push_back({mount.mountPath, create, place});
    return place;
}

TrashPlace trashPlaceOfMount(const MountEntry& mount, bool create, Placement& placement)
{
    if (mount.mountPath == homeTrashMountPath(placement)) {
        const TrashDirectory trash = trashAt(homeTrashTop());
        if (create) {
            errno = 0;
            if (!makeDirectoryWithParents(trash.top.PosixPath()) || !completeTrash(trash))
                return {{}, {}, creationError()};
        } else if (!isOwnDirectory(trash.top.PosixPath()) || !partsAreOwnFolders(trash)) {
            return {};
        }
        return {trash, {}};
    }
    if (!isListedVolume(mount, placement))
        return {};
    if (VolumeReadOnly(FolderItem(mount.mountPath)))
        return {{}, {}, EROFS};
    errno = 0;
    const TrashDirectory trash = volumeTrash(mount.mountPath, create);
    if (trash.top.IsNone() || (create ? !completeTrash(trash) : !partsAreOwnFolders(trash)))
        return {{}, {}, create ? creationError() : ENOTSUP};
    return {trash, mount.mountPath};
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

// The name the item gets in files/ (its record is that name plus
// ".trashinfo"). A name too long for its record is cut, never inside a
// UTF-8 character, and numbered after the cut; the record keeps the whole
// original path, so nothing is lost by the cut.
std::string trashNameFor(const std::string& name, int number, std::size_t nameLimit)
{
    const std::string standard = numberedName(name, number);
    if (standard.size() + kInfoSuffix.size() <= nameLimit)
        return standard;
    const std::string tag = number == 1 ? std::string() : "." + std::to_string(number);
    std::size_t keep = nameLimit - kInfoSuffix.size() - tag.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + tag;
}

std::string deletionDate()
{
    const auto now = trashClock() ? trashClock()() : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string recordFor(const std::string& recordedPath)
{
    return "[Trash Info]\nPath=" + PercentEncodedPath(recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

class Folder {
public:
    explicit Folder(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The record, complete, under infoName; fails with EEXIST when that name is
// taken. With unflushed, the record is left open there, written but not yet
// flushed (the caller flushes it, with others); else it is on disk (file and
// folder entry) on return. Nothing is left on failure.
int writeRecord(int infoFd, const std::string& infoName, const std::string& record, int* unflushed = nullptr)
{
    const int fd = ::openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAll(fd, record) || (!unflushed && ::fsync(fd) != 0))
        error = errno;
    if (unflushed && error == 0) {
        *unflushed = fd;
        return 0;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::fsync(infoFd) != 0)
        error = errno;
    if (error != 0)
        ::unlinkat(infoFd, infoName.c_str(), 0);
    return error;
}

// The longest name the info folder takes.
std::size_t nameLimitOf(int infoFd)
{
    const long reported = ::fpathconf(infoFd, _PC_NAME_MAX);
    return reported > 0 ? std::min<std::size_t>(static_cast<std::size_t>(reported), NAME_MAX) : NAME_MAX;
}

// Moves the item to files/trashName without replacing anything there.
int moveWithoutReplacing(const std::string& path, bool isFolder, int filesFd, const std::string& trashName)
{
    if (::renameat2(AT_FDCWD, path.c_str(), filesFd, trashName.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE (NFS, some FUSE): the name is
    // reserved with an empty placeholder of the item's kind, which the plain
    // rename may then replace; a name already taken stays untouched.
    const int made = isFolder ? ::mkdirat(filesFd, trashName.c_str(), 0700)
                              : ::openat(filesFd, trashName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0)
        return errno;
    if (!isFolder)
        ::close(made);
    if (::renameat(AT_FDCWD, path.c_str(), filesFd, trashName.c_str()) == 0)
        return 0;
    const int error = errno;
    ::unlinkat(filesFd, trashName.c_str(), isFolder ? AT_REMOVEDIR : 0);
    return error;
}

// Checks that the move took the item to files/trashName and away from path.
// The arrival is looked for through the trash's path, not the folder opened
// for the move: a files/ folder moved away or mounted over since it was
// opened fails the check. files/ is not flushed: should the rename be lost in
// a crash, the item is back where it was and its record is tidied away as
// stale.
Status arrivalOf(const std::string& path, const struct stat& item, const TrashDirectory& trash,
                 const std::string& trashName)
{
    // Inode numbers are not compared: overlayfs may give a moved item a new one.
    struct stat moved {}, left {};
    const std::string arrival = inFolder(trash.files.PosixPath(), trashName);
    const bool arrived = ::lstat(arrival.c_str(), &moved) == 0
        && (moved.st_mode & S_IFMT) == (item.st_mode & S_IFMT);
    const bool gone = ::lstat(path.c_str(), &left) != 0 && errno == ENOENT;
    if (!arrived || !gone)
        return Status::failure(EIO, arrival);
    return Status::ok();
}

// The record first, then the move; the record goes again when the move
// fails, so a failure leaves the trash as it was.
Status trashWithRecord(const std::string& path, const struct stat& item, const TrashDirectory& trash,
                       const std::string& recordedPath)
{
    const Folder info(trash.info.PosixPath());
    if (info.fd() < 0)
        return Status::fromErrno(trash.info.PosixPath());
    const Folder files(trash.files.PosixPath());
    if (files.fd() < 0)
        return Status::fromErrno(trash.files.PosixPath());
    const std::string record = recordFor(recordedPath);
    std::size_t nameLimit = nameLimitOf(info.fd());
    const std::string name = detail::baseName(path);
    int number = 1;
    while (number <= kMostTrashNames) {
        const std::string trashName = trashNameFor(name, number, nameLimit);
        const std::string infoName = trashName + std::string(kInfoSuffix);
        const int recordError = writeRecord(info.fd(), infoName, record);
        if (recordError == EEXIST) {
            ++number;
            continue;
        }
        if (recordError == ENAMETOOLONG && nameLimit > 32) {
            // Some file systems take fewer bytes than they report.
            nameLimit = std::min(nameLimit, infoName.size()) - 8;
            continue;
        }
        if (recordError != 0)
            return Status::failure(recordError, inFolder(trash.info.PosixPath(), infoName));

        const int moveError = moveWithoutReplacing(path, S_ISDIR(item.st_mode), files.fd(), trashName);
        if (moveError == 0)
            return arrivalOf(path, item, trash, trashName);
        ::unlinkat(info.fd(), infoName.c_str(), 0);
        ::fsync(info.fd());
        if (moveError != EEXIST)
            return Status::failure(moveError, path);
        ++number;
    }
    return Status::failure(EEXIST, path);
}

// A record written ahead of its item's move by PrepareTrashRecords.
struct PreparedRecord {
    std::string path;          // the item, as MoveToTrash names it
    dev_t device = 0;          // the item it was written for
    ino_t inode = 0;
    TrashDirectory trash;
    std::string trashName;
    dev_t recordDevice = 0;    // the record file itself
    ino_t recordInode = 0;
    // The trash's files/ folder, opened once for all the drop's items that
    // go there; it closes with the last of their records.
    std::shared_ptr<const Folder> files;
};


void removeRecord(const TrashDirectory& trash, const std::string& trashName)
{
    const std::string infoPath = inFolder(trash.info.PosixPath(), trashName + std::string(kInfoSuffix));
    ::unlink(infoPath.c_str());
}

// The record is where it was written, and is the file written: a trash
// moved away (or replaced) since leaves it elsewhere, and what now has its
// name belongs to someone else.
bool stillInPlace(const PreparedRecord& record)
{
    struct stat st {};
    const std::string infoPath = inFolder(record.trash.info.PosixPath(), record.trashName + std::string(kInfoSuffix));
    return ::lstat(infoPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == record.recordDevice
        && st.st_ino == record.recordInode;
}

// Removes a prepared record that stayed unused, only where it still is ours.
void removePreparedRecord(const PreparedRecord& record)
{
    if (stillInPlace(record))
        removeRecord(record.trash, record.trashName);
}

// A mount point moved along with a folder would take its disk into the
// trash, where emptying the trash would erase it.
bool holdsAMount(const std::vector<MountEntry>& table, const std::string& canonicalPath)
{
    return std::any_of(table.begin(), table.end(), [&canonicalPath](const MountEntry& mount) {
        return detail::isSameOrBelow(mount.mountPath, canonicalPath);
    });
}

} // namespace

// By the item's path: a drop of n items looks each one up once.
struct TrashRecordsAhead::Records {
    std::unordered_map<std::string, PreparedRecord> byPath;
};

TrashRecordsAhead::TrashRecordsAhead()
    : m_records(std::make_unique<Records>())
{
}

TrashRecordsAhead::~TrashRecordsAhead()
{
    Discard();
}

void TrashRecordsAhead::Discard()
{
    for (const auto& [path, record] : m_records->byPath)
        removePreparedRecord(record);
    m_records->byPath.clear();
}

TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create, Placement& placement)
{
    if (item.IsNone())
        return {};
    return trashPlaceFor(item.PosixPath(), create, placement).trash;
}

TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create)
{
    Placement placement;
    return TrashDirectoryFor(item, create, placement);
}

std::vector<TrashDirectory> AllTrashDirectories()
{
    std::vector<TrashDirectory> found;
    auto add = [&found](const std::string& top) {
        for (const auto& known : found)
            if (known.top.PosixPath() == top)
                return;
        const TrashDirectory trash = trashAt(top);
        if (partsAreOwnFolders(trash))
            found.push_back(trash);
    };
    if (isOwnDirectory(homeTrashTop()))
        add(homeTrashTop());
    Placement placement;
    const std::string homeMountPath = homeTrashMountPath(placement);
    const uid_t user = ::getuid();
    for (const auto& volume : placement.ListedVolumes()) {
        if (volume.mountPath == homeMountPath)
            continue;
        if (sharedTrashIsUsable(volume.mountPath) && isOwnDirectory(sharedTrashTop(volume.mountPath, user)))
            add(sharedTrashTop(volume.mountPath, user));
        if (isOwnDirectory(privateTrashTop(volume.mountPath, user)))
            add(privateTrashTop(volume.mountPath, user));
    }
    return found;
}

std::vector<TrashDirectory> TrashDirectoriesOn(const FolderItem& volume)
{
    std::vector<TrashDirectory> found;
    Placement placement;
    const FolderItem mount = MountPointOf(volume, placement);
    if (mount.IsNone())
        return found;
    for (const TrashDirectory& trash : AllTrashDirectories())
        if (MountPointOf(trash.top, placement) == mount)
            found.push_back(trash);
    return found;
}

FolderItem TrashRecordOf(const TrashDirectory& trash, const FolderItem& item)
{
    if (trash.info.IsNone() || item.IsNone())
        return {};
    return trash.info.Child(item.Name() + std::string(kInfoSuffix));
}

std::optional<std::time_t> TrashRecordDeletionDate(const FolderItem& record)
{
    if (record.IsNone())
        return std::nullopt;
    const int fd = ::open(record.PosixPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // A record is a few lines; more than this is no record of a trashed item.
    std::string text(16384, '\0');
    std::size_t read = 0;
    while (read < text.size()) {
        const ssize_t n = ::read(fd, text.data() + read, text.size() - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(read);
    constexpr std::string_view key = "\nDeletionDate=";
    const std::size_t at = ("\n" + text).find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::tm local {};
    const char* value = text.c_str() + at + key.size() - 1;
    // What follows the seconds (a fraction, a zone some writers add) is not
    // needed: the date serves as a bound to the nearest day.
    if (!::strptime(value, "%Y-%m-%dT%H:%M:%S", &local))
        return std::nullopt;
    local.tm_isdst = -1;
    const std::time_t seconds = ::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return seconds;
}

namespace {

// A record set aside is named for its item, with ".q" and the process id of
// the launch that set it aside in place of ".trashinfo": never longer than
// the record's own name, and no reader takes it for a record.
constexpr std::string_view kAsideMark = ".q";

std::string itemNameOfRecord(const std::string& recordName)
{
    return TrashItemNameOfRecord(recordName).value_or(recordName);
}

// The process id an aside name carries; 0 when the name is none.
pid_t asideOwner(const std::string& name, std::string& itemName)
{
    const std::size_t mark = name.rfind(kAsideMark);
    if (mark == std::string::npos || mark == 0)
        return 0;
    const std::string digits = name.substr(mark + kAsideMark.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    itemName = name.substr(0, mark);
    return static_cast<pid_t>(std::stol(digits));
}

// A launch of this program still running under that id.
bool quillonRuns(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    std::string name;
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
    if (!comm)
        return false;
    char line[64] = {};
    if (std::fgets(line, sizeof line, comm))
        name = line;
    std::fclose(comm);
    return name == "quillon\n";
}

} // namespace

Status ListTrashItems(const TrashDirectory& trash, std::vector<std::string>& names)
{
    names.clear();
    const std::string& path = trash.files.PosixPath();
    if (path.empty())
        return Status::ok();
    // Read afresh, never from a listing kept for walks: its failures are
    // not told apart from an empty folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Status listed = Status::ok();
    if (fd < 0) {
        if (errno == ENOENT)
            return Status::ok();
        listed = Status::fromErrno(path);
    } else if (DIR* folder = ::fdopendir(fd); !folder) {
        listed = Status::fromErrno(path);
        ::close(fd);
    } else {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry) {
                if (errno != 0)
                    listed = Status::fromErrno(path);
                break;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(folder);
    }
    if (!listed) {
        names.clear();
        Failures::NoteOnce(path, "could not be read (" + listed.reason() +
                                     "); what it holds stays in the trash with its records");
        return listed;
    }
    std::sort(names.begin(), names.end());
    return listed;
}

bool TrashItemKnownGone(const FolderItem& item, Status& unknown)
{
    unknown = Status::ok();
    if (item.IsNone()) {
        unknown = Status::failure(EINVAL, {});
        return false;
    }
    struct stat st {};
    if (::lstat(item.PosixPath().c_str(), &st) == 0)
        return false;
    if (errno == ENOENT)
        return true;
    unknown = Status::fromErrno(item.PosixPath());
    return false;
}

Status SetTrashRecordAside(const FolderItem& record, FolderItem& aside)
{
    aside = record.Parent().Child(itemNameOfRecord(record.Name()) + std::string(kAsideMark) +
                                  std::to_string(::getpid()));
    if (::rename(record.PosixPath().c_str(), aside.PosixPath().c_str()) != 0) {
        const Status failed = Status::fromErrno(record.PosixPath());
        aside = FolderItem();
        return failed;
    }
    return Status::ok();
}

void RecoverTrashRecordsSetAside(const TrashDirectory& trash)
{
    if (trash.info.IsNone() || trash.files.IsNone())
        return;
    for (const FolderItem& entry : trash.info.Children()) {
        std::string itemName;
        // The entry's name as listed: no record is a volume's root.
        const pid_t owner = asideOwner(detail::baseName(entry.PosixPath()), itemName);
        if (owner == 0 || owner == ::getpid() || quillonRuns(owner))
            continue;
        Status unknown;
        const bool itemGone = TrashItemKnownGone(trash.files.Child(itemName), unknown);
        const FolderItem record = trash.info.Child(itemName + std::string(kInfoSuffix));
        if (itemGone)
            (void)::unlink(entry.PosixPath().c_str());
        else
            (void)::renameat2(AT_FDCWD, entry.PosixPath().c_str(), AT_FDCWD, record.PosixPath().c_str(),
                              RENAME_NOREPLACE);
    }
}

Status SettleTrashRecordAside(const FolderItem& record, const FolderItem& aside, bool itemGone)
{
    if (itemGone) {
        if (::unlink(aside.PosixPath().c_str()) != 0 && errno != ENOENT)
            return Status::fromErrno(aside.PosixPath());
        return Status::ok();
    }
    // A record another program wrote meanwhile under that name is not
    // replaced; where the file system cannot promise that, the name is
    // looked at first.
    if (::renameat2(AT_FDCWD, aside.PosixPath().c_str(), AT_FDCWD, record.PosixPath().c_str(), RENAME_NOREPLACE) == 0)
        return Status::ok();
    if (errno == EINVAL && ::access(record.PosixPath().c_str(), F_OK) != 0 && errno == ENOENT &&
        ::rename(aside.PosixPath().c_str(), record.PosixPath().c_str()) == 0)
        return Status::ok();
    return Status::fromErrno(record.PosixPath());
}

std::optional<std::string> TrashItemNameOfRecord(const std::string& recordName)
{
    const bool isRecord = recordName.size() > kInfoSuffix.size() &&
                          recordName.compare(recordName.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) == 0;
    if (!isRecord)
        return std::nullopt;
    return recordName.substr(0, recordName.size() - kInfoSuffix.size());
}

bool IsInsideTrash(const FolderItem& item)
{
    Placement placement;
    return IsInsideTrash(item, placement);
}

bool IsInsideTrash(const FolderItem& item, Placement& placement)
{
    if (item.IsNone())
        return false;
    const std::string path = placement.CanonicalNoFollow(item.PosixPath());
    if (detail::isSameOrBelow(path, resolvedOrAbsolute(homeTrashTop(), placement)))
        return true;
    const uid_t user = userOf(placement);
    for (const auto& mount : placement.Mounts()) {
        if (!detail::isSameOrBelow(path, mount.mountPath))
            continue;
        if (detail::isSameOrBelow(path, sharedTrashTop(mount.mountPath, user))
            || detail::isSameOrBelow(path, privateTrashTop(mount.mountPath, user)))
            return true;
    }
    return false;
}

namespace {

// Where and under which recorded path the item at path goes: every check of
// MoveToTrash that does not move anything. Fails as MoveToTrash does.
struct TrashTarget {
    std::string path;          // canonical, the item itself not followed
    struct stat item {};
    TrashPlace place;
    std::string recorded;      // the record's Path= (relative on volume trashes)
};

// With looked, the item as the caller just saw it; else it is looked at now.
Status targetFor(const FolderItem& item, TrashTarget& target, Placement& placement,
                 const ItemLook* looked = nullptr)
{
    if (item.IsNone())
        return Status::failure(ENOENT, {});
    if (looked) {
        if (!looked->exists)
            return Status::failure(looked->error != 0 ? looked->error : ENOENT, item.PosixPath());
        target.item = looked->st;
    } else if (::lstat(item.PosixPath().c_str(), &target.item) != 0) {
        return Status::fromErrno(item.PosixPath());
    }
    target.path = placement.CanonicalNoFollow(item.PosixPath());
    if (holdsAMount(placement.Mounts(), target.path))
        return Status::failure(EBUSY, item.PosixPath());
    target.place = trashPlaceFor(target.path, true, placement);
    if (target.place.trash.top.IsNone())
        return Status::failure(target.place.error, item.PosixPath());
    // The trash cannot hold itself, a part of itself or a folder holding it.
    const std::string trashTop = resolvedOrAbsolute(target.place.trash.top.PosixPath(), placement);
    if (detail::isSameOrBelow(target.path, trashTop) || detail::isSameOrBelow(trashTop, target.path))
        return Status::failure(EINVAL, item.PosixPath());
    // Volume trashes record the path below the volume's top folder.
    const std::string& topdir = target.place.topdir;
    target.recorded = topdir.empty() ? target.path : target.path.substr(topdir == "/" ? 1 : topdir.size() + 1);
    return Status::ok();
}

// The move of an item whose record PrepareTrashRecords wrote: done, or
// failed for good, or (false) left to the ordinary road, the record gone.
bool moveWithPreparedRecord(const TrashTarget& target, TrashRecordsAhead::Records& ahead, Status& result)
{
    auto& records = ahead.byPath;
    const auto found = records.find(target.path);
    if (found == records.end())
        return false;
    const PreparedRecord record = std::move(found->second);
    records.erase(found);
    // An item is never moved under a record that is not on the disk beside
    // it: the ordinary road writes it a new one.
    if (!stillInPlace(record))
        return false;
    const bool sameItem = record.device == target.item.st_dev && record.inode == target.item.st_ino;
    if (!sameItem || !(record.trash.top == target.place.trash.top)) {
        removeRecord(record.trash, record.trashName);
        return false;
    }
    const int filesFd = record.files->fd();
    const char* trashName = record.trashName.c_str();
    const int moveError = moveWithoutReplacing(target.path, S_ISDIR(target.item.st_mode), filesFd, record.trashName);
    if (moveError == 0) {
        result = arrivalOf(target.path, target.item, record.trash, record.trashName);
        if (result)
            return true;
        // The files/ folder opened for the drop is no longer the one at the
        // trash's place (moved away, mounted over): the item comes back and
        // the ordinary road places it in the folder there now.
        struct stat held {}, left {};
        const bool inHeldFolder = ::fstatat(filesFd, trashName, &held, AT_SYMLINK_NOFOLLOW) == 0
            && ::lstat(target.path.c_str(), &left) != 0 && errno == ENOENT;
        if (!inHeldFolder || ::renameat2(filesFd, trashName, AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) != 0)
            return true;
    }
    removeRecord(record.trash, record.trashName);
    // A name taken in files/ (an orphan there) is left alone, and a files/
    // folder removed since it was opened takes nothing: the ordinary road
    // finds the item a free name in the folder there now.
    if (moveError == 0 || moveError == EEXIST || moveError == ENOENT)
        return false;
    result = Status::failure(moveError, target.path);
    return true;
}

// Makes the written records durable at once: one flush of each file system
// that holds some (the records' data, their folder entries and the journal),
// through the info folder that holds them, instead of two flushes a record,
// each of which also empties the device's write cache. Each record is closed
// as soon as it is written, so a drop of any size keeps only its info
// folders open (a desktop's usual limit is 1,024 open files). True for each
// folder whose file system's flush succeeded.
std::vector<bool> flushInfoFolders(const std::vector<int>& folders)
{
    std::vector<bool> flushed(folders.size(), false);
    std::vector<std::pair<dev_t, bool>> fileSystems;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        struct stat st {};
        if (::fstat(folders[i], &st) != 0)
            continue;
        auto known = std::find_if(fileSystems.begin(), fileSystems.end(),
                                  [&st](const auto& fs) { return fs.first == st.st_dev; });
        if (known == fileSystems.end()) {
            fileSystems.emplace_back(st.st_dev, ::syncfs(folders[i]) == 0);
            known = std::prev(fileSystems.end());
        }
        flushed[i] = known->second;
    }
    return flushed;
}

// The flushes of a drop's info folders, in rounds: some in the background
// while records are still written, so that the last one, which every move
// waits for, finds little left to write. A folder counts as flushed only if
// each of its rounds succeeded: a write-back failure is reported to one
// flush only.
class FlushRounds {
public:
    // Starts a round in the background over the folders folders() gives,
    // once enough records were written since the last one began, unless
    // that one is still at work.
    template <typename Folders>
    void StartInTheBackground(std::size_t written, const Folders& folders)
    {
        constexpr std::size_t kRecordsARound = 256;
        if (written - m_writtenAtLastRound < kRecordsARound)
            return;
        if (m_running.valid() && m_running.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        settle();
        m_writtenAtLastRound = written;
        try {
            m_running = std::async(std::launch::async, flushInfoFolders, folders());
        } catch (const std::system_error&) {
            // No thread to spare: the last round does it all.
        }
    }
    // The last round, once the one in the background ended: true for each
    // folder every round of which succeeded.
    std::vector<bool> Finish(const std::vector<int>& folders)
    {
        settle();
        std::vector<bool> flushed = flushInfoFolders(folders);
        for (std::size_t i = 0; i < m_flushed.size() && i < flushed.size(); ++i)
            flushed[i] = flushed[i] && m_flushed[i];
        return flushed;
    }

private:
    void settle()
    {
        if (!m_running.valid())
            return;
        const std::vector<bool> round = m_running.get();
        m_flushed.resize(std::max(m_flushed.size(), round.size()), true);
        for (std::size_t i = 0; i < round.size(); ++i)
            m_flushed[i] = m_flushed[i] && round[i];
    }

    std::vector<bool> m_flushed;   // by folder: every round so far succeeded
    std::future<std::vector<bool>> m_running;
    std::size_t m_writtenAtLastRound = 0;
};

} // namespace

namespace {

Status moveToTrash(const FolderItem& item, const ItemLook* looked, Placement& placement, TrashRecordsAhead& ahead)
{
    TrashTarget target;
    if (const Status found = targetFor(item, target, placement, looked); !found)
        return found;
    Status moved;
    if (moveWithPreparedRecord(target, ahead.records(), moved))
        return moved;
    return trashWithRecord(target.path, target.item, target.place.trash, target.recorded);
}

} // namespace

Status MoveToTrash(const FolderItem& item, Placement& placement, TrashRecordsAhead& ahead)
{
    return moveToTrash(item, nullptr, placement, ahead);
}

Status MoveToTrash(const FolderItem& item, const ItemLook& look, Placement& placement, TrashRecordsAhead& ahead)
{
    return moveToTrash(item, &look, placement, ahead);
}

Status MoveToTrash(const FolderItem& item, Placement& placement)
{
    TrashTarget target;
    if (const Status found = targetFor(item, target, placement); !found)
        return found;
    return trashWithRecord(target.path, target.item, target.place.trash, target.recorded);
}

Status MoveToTrash(const FolderItem& item)
{
    Placement placement;
    return MoveToTrash(item, placement);
}

void PrepareTrashRecords(const std::vector<FolderItem>& items, Placement& placement, TrashRecordsAhead& ahead)
{
    // Every record is checked again, item by item, when its item moves.
    struct Written {
        PreparedRecord record;
        std::size_t folder = 0;   // in trashFolders
    };
    std::vector<Written> written;
    written.reserve(items.size());
    // The info and files folders of each trash the items go to.
    struct TrashFolders {
        std::string infoPath;
        int infoFd = -1;
        std::size_t nameLimit = NAME_MAX;
        std::shared_ptr<const Folder> files;
    };
    std::vector<TrashFolders> trashFolders;
    const auto foldersOf = [&trashFolders](const TrashDirectory& trash) -> std::optional<std::size_t> {
        const std::string& path = trash.info.PosixPath();
        for (std::size_t i = 0; i < trashFolders.size(); ++i)
            if (trashFolders[i].infoPath == path)
                return i;
        auto files = std::make_shared<const Folder>(trash.files.PosixPath());
        if (files->fd() < 0)
            return std::nullopt;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        trashFolders.push_back({path, fd, nameLimitOf(fd), std::move(files)});
        return trashFolders.size() - 1;
    };

    const auto infoFds = [&trashFolders] {
        std::vector<int> fds;
        for (const TrashFolders& folders : trashFolders)
            fds.push_back(folders.infoFd);
        return fds;
    };
    FlushRounds flushes;

    for (const FolderItem& item : items) {
        flushes.StartInTheBackground(written.size(), infoFds);
        TrashTarget target;
        if (!targetFor(item, target, placement))
            continue;   // MoveToTrash will say why, if it is asked
        const std::optional<std::size_t> folder = foldersOf(target.place.trash);
        if (!folder)
            continue;
        const int infoFd = trashFolders[*folder].infoFd;
        const std::size_t nameLimit = trashFolders[*folder].nameLimit;
        const std::string record = recordFor(target.recorded);
        const std::string name = detail::baseName(target.path);
        for (int number = 1; number <= kMostTrashNames; ++number) {
            // A name taken in files/ by an item without a record is not
            // looked for here (a search of a folder that may hold thousands
            // for every item): the move never replaces it, and the item then
            // takes the ordinary road, which finds it a free name.
            const std::string trashName = trashNameFor(name, number, nameLimit);
            const std::string infoName = trashName + std::string(kInfoSuffix);
            int fd = -1;
            const int error = writeRecord(infoFd, infoName, record, &fd);
            if (error == EEXIST)
                continue;
            if (error == 0) {
                struct stat recordStat {};
                const bool known = ::fstat(fd, &recordStat) == 0;
                if (::close(fd) == 0 && known)
                    written.push_back({{target.path, target.item.st_dev, target.item.st_ino, target.place.trash,
                                        trashName, recordStat.st_dev, recordStat.st_ino,
                                        trashFolders[*folder].files},
                                       *folder});
                else
                    ::unlinkat(infoFd, infoName.c_str(), 0);
            }
            break;   // any other trouble: the ordinary road tries again and reports it
        }
    }

    const std::vector<bool> flushed = flushes.Finish(infoFds());
    for (Written& w : written) {
        // An item named twice keeps the record written first; the other goes.
        const bool kept = flushed[w.folder]
            && ahead.records().byPath.try_emplace(w.record.path, std::move(w.record)).second;
        if (!kept)
            removePreparedRecord(w.record);
    }
    for (const TrashFolders& folders : trashFolders)
        ::close(folders.infoFd);
}

void SetTrashClock(TrashClock clock)
{
    trashClock() = std::move(clock);
}

} // namespace quillon
