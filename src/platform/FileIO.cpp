// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIO.h"

#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillon {

namespace {

// Text after the last slash: "a/b" gives "b", "a" gives "a", and "a/" gives "".
std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTemporaryMark[] = ".quillon-new-";
constexpr std::size_t kRandomLength = 6;
// The 62 letters and digits of the suffix; "sizeof - 1" below leaves out the terminating NUL.
constexpr char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The temporary files of a file's replacements are named after it, shortened
// where the name would grow past the longest name a folder takes.
std::string temporaryPrefix(const std::string& name)
{
    // The room keeps prefix plus suffix within NAME_MAX: where NAME_MAX is 255 and the mark is 13
    // bytes, the name keeps at most 236 bytes, and the full temporary name is at most 255.
    const std::size_t room = NAME_MAX - (sizeof kTemporaryMark - 1) - kRandomLength;
    return name.substr(0, room) + kTemporaryMark;
}

std::string temporaryName(const std::string& name)
{
    unsigned char random[kRandomLength] = {};
    // When getrandom does not fill all six bytes, the bytes come from process id, time and clock,
    // shifted five bits per byte. Clashes are still caught by O_EXCL in Open.
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr)) ^
                          static_cast<unsigned>(::clock());
        for (std::size_t i = 0; i < kRandomLength; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string text = temporaryPrefix(name);
    for (unsigned char byte : random)
        text += kRandomAlphabet[byte % (sizeof kRandomAlphabet - 1)];
    return text;
}

bool isTemporaryName(const std::string& name, const std::string& candidate)
{
    const std::string prefix = temporaryPrefix(name);
    // Only this target's own prefix followed by exactly six alphabet characters matches. With name
    // "a.ini", "a.ini.quillon-new-Ab3xZ9" matches, while "a.ini.quillon-new-Ab3" and another
    // target's temporaries do not.
    if (candidate.size() != prefix.size() + kRandomLength || candidate.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()), candidate.end(),
                       [](char c) { return std::strchr(kRandomAlphabet, c) != nullptr && c != '\0'; });
}

// Follows path as the kernel would, one component at a time, and stops with
// EPERM at a link that belongs to neither this user nor root. A missing
// component ends the walk: the rest would be made, not followed.
Status resolveTrusted(const std::string& path, std::string& resolved)
{
    std::deque<std::string> rest;
    // Splits at every slash, keeping empty parts ("/a//b" gives "", "a", "", "b"), which the loop
    // skips. The parts go in front of what is left, so a link's target is walked before the
    // components after the link.
    const auto pushFront = [&rest](const std::string& text) {
        std::vector<std::string> parts;
        std::string::size_type start = 0;
        while (start <= text.size()) {
            const auto slash = text.find('/', start);
            const auto end = slash == std::string::npos ? text.size() : slash;
            parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        rest.insert(rest.begin(), parts.begin(), parts.end());
    };
    std::string done;   // "" is the root folder
    pushFront(path);
    // A relative path is walked after the working folder's components.
    if (path.empty() || path[0] != '/') {
        char* here = ::getcwd(nullptr, 0);
        if (!here)
            return Status::fromErrno(path);
        pushFront(here);
        std::free(here);
    }
    int linksFollowed = 0;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Drops the last component of what is already resolved, so ".." after a link leads to
            // the parent of the link's target, as the kernel does. At the root, done stays "".
            done = done.substr(0, done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st {};
        // Any lstat failure other than a missing component stops the walk with that error.
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return Status::fromErrno(next);
            done = next;
            // The remaining components are appended as written. A ".." past the missing folder
            // cannot be resolved without it, so "/home/u/new/../x" fails with ENOENT when "new" is
            // missing.
            for (const std::string& more : rest) {
                if (more == "..")
                    return Status::failure(ENOENT, next);
                if (!more.empty() && more != ".")
                    done += "/" + more;
            }
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            const bool trusted = st.st_uid == ::geteuid() || st.st_uid == 0;
            if (!trusted)
                return Status::failure(EPERM, next);
            // Past 40 links the walk gives up with ELOOP, which also ends link cycles.
            if (++linksFollowed > 40)
                return Status::failure(ELOOP, next);
            std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
            // readlink does not add a NUL, so the buffer is cut to the length it returns.
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length < 0)
                return Status::fromErrno(next);
            target.resize(static_cast<std::size_t>(length));
            // An absolute target restarts from the root. A relative one is resolved against done,
            // which is still the link's own folder, because the link's name was never appended.
            if (!target.empty() && target[0] == '/')
                done.clear();
            pushFront(target);
            continue;
        }
        done = next;
    }
    resolved = done.empty() ? "/" : done;
    return Status::ok();
}

mode_t currentUmask()
{
    // umask can only be read by setting it, so a value is set for a moment and the old one is put
    // back.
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
        // Each pass takes the path up to the next slash: "/a/b/c" gives "/a", then "/a/b", then
        // the whole path. A trailing slash only repeats the last folder, which then exists.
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
            // stat follows links, so a link to a folder counts as a folder here.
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
    struct stat st {};
    // lstat checks the name itself: a link is judged by its own owner and removed, never its
    // target. Ownership is compared with the effective user id.
    if (::lstat(path.c_str(), &st) == 0) {
        const bool folder = S_ISDIR(st.st_mode);
        const bool othersOwn = st.st_uid != ::geteuid();
        if (folder || othersOwn)
            return Status::failure(EEXIST, path);
        // ENOENT is accepted when the name vanished between lstat and unlink. Anything put there
        // after the unlink makes CreateNewFile fail with EEXIST.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Status::fromErrno(path);
    } else if (errno != ENOENT) {
        return Status::fromErrno(path);
    }
    return CreateNewFile(item);
}

Status CreateNewFile(const FolderItem& item)
{
    const std::string& path = item.PosixPath();
    // O_EXCL with O_NOFOLLOW refuses anything at the name, a dangling link included; the 0666 mode
    // is reduced by the umask.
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
    // The type is checked on the opened descriptor, not the name, so the file read is the file
    // checked. If fstat fails, info stays zeroed and the call fails with EINVAL.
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

Status WriteTarget(const FolderItem& item, FolderItem& target)
{
    const std::string& path = item.PosixPath();
    if (path.empty())
        return Status::failure(ENOENT, path);
    std::string resolved;
    // Every link along the path must be this user's or root's.
    const Status followed = resolveTrusted(path, resolved);
    if (!followed)
        return followed;
    struct stat st {};
    // When item itself is a link, root's ownership is not enough: both the link and its final file
    // must belong to the effective user. A dangling link fails here with lstat's ENOENT.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const bool linkIsOurs = st.st_uid == ::geteuid();
        if (!linkIsOurs)
            return Status::failure(EPERM, path);
        struct stat real {};
        if (::lstat(resolved.c_str(), &real) != 0)
            return Status::fromErrno(path);
        const bool targetIsOurs = real.st_uid == ::geteuid();
        if (!targetIsOurs)
            return Status::failure(EPERM, resolved);
    }
    // A plain file comes back with the links in the folders above it resolved.
    target = FolderItem(resolved);
    return Status::ok();
}

FileReplacement::FileReplacement(const FolderItem& target) : m_target(target)
{
    // A settings file kept as a link into a dotfiles folder stays a link.
    FolderItem resolved;
    // A failure is kept and returned by Open; until then m_target stays the item as given.
    m_targetStatus = WriteTarget(target, resolved);
    if (m_targetStatus)
        m_target = resolved;
}

FileReplacement::~FileReplacement() { discard(); }

// Can be called any number of times. The temporary name is removed through the folder descriptor,
// so it is removed from the folder that was opened even if that path has moved. Commit clears the
// name first, so the renamed file is never removed.
void FileReplacement::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryName.empty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_temporaryName.c_str(), 0);
    m_temporaryName.clear();
    m_temporary = FolderItem();
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
}

Status FileReplacement::Open()
{
    discard();
    if (!m_targetStatus)
        return m_targetStatus;
    const std::string& target = m_target.PosixPath();
    const std::string folder = ParentPath(target);
    const std::string name = baseName(target);
    // Every later step works in this one folder, even if its path is
    // changed under us meanwhile.
    m_folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderFd < 0)
        return Status::fromErrno(folder);
    // Undoes what Open has made so far before it fails.
    const auto refuse = [this](Status status) {
        discard();
        return status;
    };

    struct stat old {};
    const bool hasOld = ::fstatat(m_folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hasOld && errno != ENOENT)
        return refuse(Status::fromErrno(target));
    if (hasOld) {
        if (S_ISDIR(old.st_mode))
            return refuse(Status::failure(EISDIR, target));
        // A link here now was put there after the target was looked up.
        if (S_ISLNK(old.st_mode))
            return refuse(Status::failure(ELOOP, target));
        if (!S_ISREG(old.st_mode))
            return refuse(Status::failure(EINVAL, target));
        // Root passes every permission check, so a file nobody may write is
        // taken as its owner's wish to keep it as it is.
        const bool anyWriteBit = (old.st_mode & 0222) != 0;
        if (!anyWriteBit)
            return refuse(Status::failure(EACCES, target));
        // AT_EACCESS checks with the effective ids, as the later rename is done with them.
        if (::faccessat(m_folderFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(Status::fromErrno(target));
    }

    // Only a name clash is retried, up to 100 times. After 100 clashes the call fails with EEXIST
    // for the target.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const std::string candidate = temporaryName(name);
        m_fd = ::openat(m_folderFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (m_fd >= 0)
            m_temporaryName = candidate;
        else if (errno != EEXIST)
            return refuse(Status::fromErrno(folder + "/" + candidate));
    }
    if (m_fd < 0)
        return refuse(Status::failure(EEXIST, target));
    m_temporary = FolderItem(folder + "/" + m_temporaryName);
    // Held until the rename: tells RemoveLeftovers this file is still being written.
    ::flock(m_fd, LOCK_EX | LOCK_NB);

    const std::string temporary = m_temporary.PosixPath();
    if (hasOld) {
        // Only root can give the file away, so the owner and group are copied only as root, and
        // only when they differ from root's own.
        if (::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(m_fd, old.st_uid, old.st_gid) != 0)
            return refuse(Status::fromErrno(temporary));
        // Keeps the setuid, setgid and sticky bits of the old file.
        if (::fchmod(m_fd, old.st_mode & 07777) != 0)
            return refuse(Status::fromErrno(temporary));
    } else if (::fchmod(m_fd, 0666 & ~currentUmask()) != 0) {
        return refuse(Status::fromErrno(temporary));
    }
    return Status::ok();
}

Status FileReplacement::Write(const std::string& bytes)
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_temporary.PosixPath());
    // Loops because write may take fewer bytes than asked; empty bytes succeed at once. Before
    // Open or after Commit there is no descriptor, and the call fails with EBADF.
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
    // The data reaches the disk before the rename, so the name never points at content that a
    // crash could still lose. A failure here or at the rename removes the temporary file and
    // leaves the old file untouched.
    if (::fsync(m_fd) != 0) {
        const Status failed = Status::fromErrno(temporary);
        discard();
        return failed;
    }
    // Renamed while still open, so the lock on it lasts until it has its name.
    const std::string name = baseName(m_target.PosixPath());
    if (::renameat(m_folderFd, m_temporaryName.c_str(), m_folderFd, name.c_str()) != 0) {
        const Status failed = Status::fromErrno(m_target.PosixPath());
        discard();
        return failed;
    }
    m_temporaryName.clear();
    // A rename is only durable once the folder holding the name is on disk too.
    ::fsync(m_folderFd);
    // Closes both descriptors; a later Write or Commit fails with EBADF until Open runs again.
    discard();
    return Status::ok();
}

void FileReplacement::RemoveLeftovers(const FolderItem& target)
{
    FolderItem real;
    // Any failure here or below ends the cleanup quietly.
    if (!WriteTarget(target, real))
        return;
    const std::string folder = ParentPath(real.PosixPath());
    const std::string name = baseName(real.PosixPath());
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    // closedir closes the descriptor fdopendir takes, so listing uses a copy and folderFd stays
    // open for openat and unlinkat.
    const int listFd = ::dup(folderFd);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(folderFd);
        return;
    }
    // Names are collected first and handled after the listing is closed, so removals do not
    // disturb readdir.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(name, entry->d_name))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& candidate : candidates) {
        // O_NONBLOCK keeps a pipe with such a name from blocking the open; O_NOFOLLOW makes a link
        // fail to open, so it is skipped.
        const int fd = ::openat(folderFd, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        const bool plainlyOurs = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                                 opened.st_uid == ::geteuid();
        // The lock is granted only when no live replacement holds its own lock on the file.
        const bool abandoned = plainlyOurs && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name must still lead to the file that was opened and locked, same device and inode,
        // so a file swapped in after the open is not removed.
        const bool sameFile = abandoned &&
                              ::fstatat(folderFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                              named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (sameFile)
            ::unlinkat(folderFd, candidate.c_str(), 0);
        ::close(fd);
    }
    ::close(folderFd);
}

} // namespace quillon
