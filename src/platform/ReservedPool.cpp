// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReservedPool.h"

#include "platform/MountTable.h"
#include "platform/System.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace quillon {
namespace {

constexpr const char* recordPrefix = "reserved-clusters-";

// Only root may lower a pool, and any later run as root puts it back,
// whatever its home: the records are the system's, not one home's.
std::string recordFolder() { return "/var/lib/quillon"; }

// The file system mounted at folder, as statvfs tells one from another (ext4
// derives it from the file system's UUID); empty when it cannot be read.
std::string fileSystemId(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return {};
    return std::to_string(info.f_fsid);
}

// The name ext4 gives a file system in /sys: its block device's ("loop3", "sda1").
std::string deviceName(dev_t device)
{
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char resolved[PATH_MAX];
    if (!::realpath(link.c_str(), resolved))
        return {};
    const std::string path(resolved);
    return path.substr(path.find_last_of('/') + 1);
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string readValue(const std::string& control)
{
    const int fd = ::open(control.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text = readAll(fd);
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

Status writeValue(const std::string& control, const std::string& value)
{
    const int fd = ::open(control.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::fromErrno(control);
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    const Status result = written ? Status::ok() : Status::fromErrno(control);
    ::close(fd);
    return result;
}

bool isCount(const std::string& text)
{
    return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A record holds four lines: the pool's file in /sys, its old size, a
// folder on the file system, and the file system's id. The size goes back
// only to that very file system: a device name may meanwhile name another.
struct Record {
    std::string control, old, folder, id;
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool parseRecord(const std::string& text, Record& record)
{
    const std::vector<std::string> lines = linesOf(text);
    if (lines.size() != 4)
        return false;
    record = {lines[0], lines[1], lines[2], lines[3]};
    const std::string& control = record.control;
    const std::string& old = record.old;
    const std::string tail = "/reserved_clusters";
    return control.rfind("/sys/fs/ext4/", 0) == 0 && control.size() > tail.size() &&
           control.compare(control.size() - tail.size(), tail.size(), tail) == 0 &&
           control.find("/..") == std::string::npos && isCount(old);
}

// Whether folder lies on the file system the record names: the same id, on
// the device whose pool the record holds. onDevice tells whether it lies on
// that device at all.
bool holdsRecorded(const std::string& folder, const Record& record, bool& onDevice)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    const std::string device = deviceName(st.st_dev);
    onDevice = !device.empty() && "/sys/fs/ext4/" + device + "/reserved_clusters" == record.control;
    return onDevice && fileSystemId(folder) == record.id;
}

enum class Whereabouts {
    Reachable,    // mounted, at the folder found
    Unmounted,    // its pool went with it; the next mount makes it afresh
    OutOfReach,   // mounted, but no path leads to it now (mounted over)
};

// Where the file system a record names is now: at the folder recorded, or
// wherever it was mounted since.
Whereabouts locate(const Record& record, std::string& found)
{
    // ext4 keeps the pool's folder in /sys only while the device is mounted.
    const std::string poolFolder = record.control.substr(0, record.control.rfind('/'));
    struct stat st {};
    if (::stat(poolFolder.c_str(), &st) != 0 && errno == ENOENT)
        return Whereabouts::Unmounted;
    std::vector<std::string> places{record.folder};
    for (const detail::MountEntry& mount : detail::readMountTable()) {
        if (mount.fsType == "ext4")
            places.push_back(mount.mountPath);
    }
    bool deviceSeen = false;
    for (const std::string& place : places) {
        bool onDevice = false;
        if (holdsRecorded(place, record, onDevice)) {
            found = place;
            return Whereabouts::Reachable;
        }
        deviceSeen = deviceSeen || onDevice;
    }
    // The device holds another file system now: the recorded one is not mounted.
    return deviceSeen ? Whereabouts::Unmounted : Whereabouts::OutOfReach;
}

// Puts back the size the record at path holds, and removes the record,
// once no wipe holds it (fd is the record, locked exclusively by the caller).
// A pool that cannot be put back now keeps its record, for a later run as
// root to put back, and the log says so. Whether the record went.
bool restoreHeld(int fd, const std::string& path)
{
    Record record;
    // Records are complete on disk before a pool is lowered: one that does
    // not read was cut short before its pool was touched.
    if (!parseRecord(readAll(fd), record) || record.id.empty())
        return ::unlink(path.c_str()) == 0;
    std::string folder;
    switch (locate(record, folder)) {
    case Whereabouts::Unmounted:
        break;
    case Whereabouts::OutOfReach:
        sys::LogFailure("the reserved clusters of the file system once at " + record.folder + " (" + record.control +
                        ") could not be put back to " + record.old +
                        ": no folder leads to it now; the record stays in " + path);
        return false;
    case Whereabouts::Reachable:
        if (const Status put = writeValue(record.control, record.old); !put) {
            sys::LogFailure("the reserved clusters of the file system at " + folder + " could not be put back to " +
                            record.old + " (" + put.message() + "); the record stays in " + path);
            return false;
        }
        break;
    }
    return ::unlink(path.c_str()) == 0;
}

} // namespace

LoweredReservedPool::~LoweredReservedPool() { Restore(); }

Status LoweredReservedPool::Lower(const std::string& folder)
{
    Restore();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return Status::fromErrno(folder);
    const std::string name = deviceName(st.st_dev);
    if (name.empty())
        return Status::failure(ENOTSUP, folder);
    const std::string control = "/sys/fs/ext4/" + name + "/reserved_clusters";
    const std::string current = readValue(control);
    if (!isCount(current))
        return Status::failure(ENOTSUP, folder);
    if (current == "0")
        return Status::ok();   // nothing kept back
    if (::access(control.c_str(), W_OK) != 0)
        return Status::fromErrno(control);

    const std::string records = recordFolder();
    const std::string id = fileSystemId(folder);
    if (id.empty())
        return Status::fromErrno(folder);
    if (folder.find('\n') != std::string::npos)
        return Status::failure(EINVAL, folder);   // the record is one line each
    if (::mkdir(records.c_str(), 0700) != 0 && errno != EEXIST)
        return Status::fromErrno(records);
    const std::string record = records + "/" + recordPrefix + name;
    const int fd = ::open(record.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Status::fromErrno(record);
    // Exclusive while the record is read or written and the pool lowered,
    // shared for as long as the wipe runs: a quit's clean-up leaves it alone.
    if (::flock(fd, LOCK_EX) != 0) {
        const Status failed = Status::fromErrno(record);
        ::close(fd);
        return failed;
    }
    std::string old;
    Record recorded;
    // A record already there is an earlier wipe's of the same file system,
    // running or killed: the size it kept is the pool's own, what is there
    // now may be its 0.
    if (parseRecord(readAll(fd), recorded) && recorded.control == control && recorded.id == id) {
        old = recorded.old;
    } else {
        old = current;
        const std::string text = control + "\n" + old + "\n" + folder + "\n" + id + "\n";
        const bool kept = ::ftruncate(fd, 0) == 0 &&
                          ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                          ::fsync(fd) == 0;
        const int folderFd = ::open(records.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            (void)::fsync(folderFd);
            ::close(folderFd);
        }
        if (!kept) {
            const Status failed = Status::fromErrno(record);
            ::unlink(record.c_str());
            ::close(fd);
            return failed;
        }
    }
    if (Status lowered = writeValue(control, "0"); !lowered) {
        restoreHeld(fd, record);
        ::close(fd);
        return lowered;
    }
    (void)::flock(fd, LOCK_SH);
    m_control = control;
    m_record = record;
    m_old = old;
    m_lock = fd;
    return Status::ok();
}

void LoweredReservedPool::Restore()
{
    if (m_lock < 0)
        return;
    // Another wipe of the same file system keeps the pool lowered until it
    // ends, and puts it back then.
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0)
        restoreHeld(m_lock, m_record);
    ::close(m_lock);
    m_lock = -1;
}

int RestoreLoweredPools()
{
    const std::string records = recordFolder();
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(records.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(recordPrefix, 0) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    int restored = 0;
    for (const std::string& name : names) {
        const std::string path = records + "/" + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && restoreHeld(fd, path))
            ++restored;
        ::close(fd);
    }
    return restored;
}

} // namespace quillon
