#include "platform/FileIO.h"

#include "platform/UserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

std::string parentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is only durable once the folder holding the name is on disk too.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

FolderItem PreferencesFolder()
{
    return ConfigHomeFolder();
}

Status MakeFolders(const FolderItem& folder)
{
    const std::string& path = folder.PosixPath();
    if (path.empty())
        return Status::failure(ENOENT, path);
    std::string::size_type end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string step = path.substr(0, end);
        if (step.empty())
            continue;
        // New folders get 0700, as the XDG rules ask for the config home.
        if (::mkdir(step.c_str(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST) {
            if (::stat(step.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return Status::failure(ENOTDIR, step);
        }
        // Folders above that we may not write in but that exist are fine.
        if ((error == EACCES || error == EPERM || error == EROFS) &&
            ::stat(step.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return Status::failure(error, step);
    }
    return Status::ok();
}

Status CreateEmptyFile(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Status::fromErrno(path);
    return CreateNewFile(item);
}

Status CreateNewFile(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Status::fromErrno(path);
    if (::close(fd) != 0)
        return Status::fromErrno(path);
    return Status::ok();
}

Status ReadWholeFile(const FolderItem& item, std::string& bytes)
{
    const std::string& path = item.PosixPath();
    bytes.clear();
    // O_NONBLOCK: a pipe left at the name must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::fromErrno(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return Status::failure(error, path);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        const Status failed = Status::fromErrno(path);
        ::close(fd);
        return failed;
    }
    ::close(fd);
    return Status::ok();
}

FileReplacement::FileReplacement(const FolderItem& target) : m_target(target)
{
    // A settings file kept as a link into a dotfiles folder stays a link.
    if (target.IsSymlink()) {
        if (char* real = ::realpath(target.PosixPath().c_str(), nullptr)) {
            m_target = FolderItem(real);
            std::free(real);
        }
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.IsNone()) {
        ::unlink(m_temporary.PosixPath().c_str());
        m_temporary = FolderItem();
    }
}

Status FileReplacement::Open()
{
    discard();
    const std::string& target = m_target.PosixPath();
    if (target.empty())
        return Status::failure(ENOENT, target);
    std::string name = target + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Status::fromErrno(name);
    m_fd = fd;
    m_temporary = FolderItem(name);

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            const Status failed = Status::fromErrno(name);
            discard();
            return failed;
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const Status failed = Status::fromErrno(name);
            discard();
            return failed;
        }
    } else if (::fchmod(fd, 0666 & ~currentUmask()) != 0) {
        const Status failed = Status::fromErrno(name);
        discard();
        return failed;
    }
    return Status::ok();
}

Status FileReplacement::Write(const std::string& bytes)
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_temporary.PosixPath());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::fromErrno(m_temporary.PosixPath());
        }
        done += static_cast<std::size_t>(n);
    }
    return Status::ok();
}

Status FileReplacement::Commit()
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_temporary.PosixPath());
    const std::string temporary = m_temporary.PosixPath();
    if (::fsync(m_fd) != 0) {
        const Status failed = Status::fromErrno(temporary);
        discard();
        return failed;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const Status failed = Status::fromErrno(temporary);
        discard();
        return failed;
    }
    if (::rename(temporary.c_str(), m_target.PosixPath().c_str()) != 0) {
        const Status failed = Status::fromErrno(m_target.PosixPath());
        discard();
        return failed;
    }
    m_temporary = FolderItem();
    syncFolder(parentPath(m_target.PosixPath()));
    return Status::ok();
}

} // namespace quillon
