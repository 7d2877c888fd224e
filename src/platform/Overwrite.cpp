// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Overwrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillon {
namespace {

// The descriptor was opened with O_NOFOLLOW, so a link reports itself here and is refused before
// any other type test.
Status checkRegular(const struct stat& st, const std::string& path)
{
    if (S_ISLNK(st.st_mode))
        return Status::failure(ELOOP, path);
    if (S_ISDIR(st.st_mode))
        return Status::failure(EISDIR, path);
    if (!S_ISREG(st.st_mode))
        return Status::failure(EINVAL, path);
    return Status::ok();
}

// Opens for writing the file that the O_PATH descriptor holds, not whatever
// the path names by now. /proc/self/fd reopens the very inode; where /proc is
// missing, the path is opened without following links and must still be the
// same inode.
int reopenForWriting(int pathFd, const struct stat& checked, const std::string& path)
{
    const std::string viaProc = "/proc/self/fd/" + std::to_string(pathFd);
    int fd = ::open(viaProc.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // The path is tried only when /proc has no such entry. O_NONBLOCK keeps a FIFO that was
    // swapped in from blocking the open, and the inode test below then refuses it.
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat opened {};
    // The reopened file must be the inode checked earlier and still regular. On a mismatch it is
    // closed and errno is set to ESTALE for the caller's fromErrno.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino ||
        !S_ISREG(opened.st_mode)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

} // namespace

OverwriteStream::~OverwriteStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OverwriteStream::OverwriteStream(OverwriteStream&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

// A failure to close the stream's old file is not reported by a move.
OverwriteStream& OverwriteStream::operator=(OverwriteStream&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Status OverwriteStream::Open(const std::string& path)
{
    return open(path, nullptr);
}

Status OverwriteStream::Open(const std::string& path, const OneFileSystem& within)
{
    return open(path, &within);
}

Status OverwriteStream::open(const std::string& path, const OneFileSystem* within)
{
    Close();
    // O_PATH needs no read or write permission and, with O_NOFOLLOW, opens a link as the link
    // itself, so the type can be checked before anything is opened for writing.
    const int pathFd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return Status::fromErrno(path);
    struct stat st {};
    if (::fstat(pathFd, &st) != 0) {
        const Status failed = Status::fromErrno(path);
        ::close(pathFd);
        return failed;
    }
    if (Status notRegular = checkRegular(st, path); !notRegular) {
        ::close(pathFd);
        return notRegular;
    }
    if (within) {
        // The walk's boundary is judged on the open descriptor, so a path changed after this check
        // still cannot lead the write elsewhere.
        if (Status inside = within->AdmitsOpen(pathFd, path); !inside) {
            ::close(pathFd);
            return inside;
        }
    }
    const int fd = reopenForWriting(pathFd, st, path);
    // The status is taken before pathFd is closed, since that close could overwrite errno.
    const Status opened = fd < 0 ? Status::fromErrno(path) : Status::ok();
    ::close(pathFd);
    if (!opened)
        return opened;
    m_fd = fd;
    m_path = path;
    return Status::ok();
}

Status OverwriteStream::Create(const std::string& path)
{
    Close();
    // With O_EXCL and O_NOFOLLOW even a dangling link at path fails with EEXIST instead of
    // creating its target. Mode 0600 is further reduced by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::fromErrno(path);
    m_fd = fd;
    m_path = path;
    return Status::ok();
}

std::int64_t OverwriteStream::Length() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

void OverwriteStream::DataStretch(std::int64_t offset, std::int64_t& start, std::int64_t& end) const
{
    struct stat st {};
    const std::int64_t length = m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
    start = std::min(offset, length);
    end = length;
    // When the allocated 512-byte blocks reach the length, the rest is one stretch: a 10000-byte
    // file with 20 blocks has 10240 bytes allocated, so [offset, 10000) is returned without asking
    // for holes.
    if (offset >= length || static_cast<std::int64_t>(st.st_blocks) * 512 >= length)
        return;
    const off_t data = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        // ENXIO means only holes follow the offset; any other error leaves [offset, length) as
        // data.
        if (errno == ENXIO)
            start = length;
        return;
    }
    const off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
    start = data;
    // A hole past the length, or an error looking for one, ends the stretch at the length.
    end = hole < 0 ? length : std::min<std::int64_t>(hole, length);
}

Status OverwriteStream::Identity(struct stat& file) const
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_path);
    return ::fstat(m_fd, &file) == 0 ? Status::ok() : Status::fromErrno(m_path);
}

Status OverwriteStream::WriteAt(std::int64_t offset, const void* data, std::size_t n)
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_path);
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, n, static_cast<off_t>(offset));
        if (written < 0) {
            // An interrupted call is retried, and a short write continues from where it stopped
            // until all n bytes are out.
            if (errno == EINTR)
                continue;
            return Status::fromErrno(m_path);
        }
        bytes += written;
        offset += written;
        n -= static_cast<std::size_t>(written);
    }
    return Status::ok();
}

Status OverwriteStream::WriteSteps(std::int64_t offset, const void* data, std::size_t n, std::size_t step,
                                   std::int64_t count)
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_path);
    // A step larger than n would leave gaps between copies, and a zero step would write every copy
    // at the same offset.
    if (step == 0 || step > n)
        return Status::failure(EINVAL, m_path);
    // Copy k only needs its first step bytes, since copy k + 1 covers the
    // rest; the last copy is written whole.
    void* const base = const_cast<void*>(data);
    std::vector<iovec> pieces;
    for (std::int64_t first = 0; first < count;) {
        // No single call may take more than IOV_MAX pieces; the whole copy goes only into the last
        // piece of the last batch.
        const std::int64_t batch = std::min<std::int64_t>(count - first, IOV_MAX);
        pieces.assign(static_cast<std::size_t>(batch), iovec{base, step});
        if (first + batch == count)
            pieces.back().iov_len = n;
        // Each batch starts where its first copy belongs: with step 512, n 4096 and count 3, the
        // pieces are 512, 512 and 4096 bytes, 5120 bytes in all, from offset.
        off_t position = static_cast<off_t>(offset + first * static_cast<std::int64_t>(step));
        std::size_t next = 0;
        while (next < pieces.size()) {
            const ssize_t written =
                ::pwritev(m_fd, &pieces[next], static_cast<int>(pieces.size() - next), position);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return Status::fromErrno(m_path);
            }
            // A call that writes nothing would make this loop spin forever, so it counts as an I/O
            // error.
            if (written == 0)
                return Status::failure(EIO, m_path);
            position += written;
            // Step past what went out; a short write resumes mid-piece.
            std::size_t left = static_cast<std::size_t>(written);
            while (left > 0) {
                iovec& piece = pieces[next];
                if (left >= piece.iov_len) {
                    left -= piece.iov_len;
                    ++next;
                } else {
                    // A partly written piece moves its own pointer forward; all pieces share the
                    // caller's buffer, which is only read.
                    piece.iov_base = static_cast<char*>(piece.iov_base) + left;
                    piece.iov_len -= left;
                    left = 0;
                }
            }
        }
        first += batch;
    }
    return Status::ok();
}

Status OverwriteStream::WriteOut()
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_path);
    // Without a wait flag the call neither waits for the device nor consumes
    // a write-back error the device reports: that one stays for Flush.
    return ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? Status::ok() : Status::fromErrno(m_path);
}

Status OverwriteStream::Flush()
{
    if (m_fd < 0)
        return Status::failure(EBADF, m_path);
    return ::fdatasync(m_fd) == 0 ? Status::ok() : Status::fromErrno(m_path);
}

Status OverwriteStream::Close()
{
    if (m_fd < 0)
        return Status::ok();
    const int fd = std::exchange(m_fd, -1);
    // The stream is marked closed before close returns, so even a failed close leaves it closed
    // and a second Close is harmless.
    return ::close(fd) == 0 ? Status::ok() : Status::fromErrno(m_path);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link to a regular file gives false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status FlushFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::fromErrno(path);
    // The result is taken before the close, which could overwrite errno.
    const Status flushed = ::fsync(fd) == 0 ? Status::ok() : Status::fromErrno(path);
    ::close(fd);
    return flushed;
}

} // namespace quillon
