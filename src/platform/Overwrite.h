// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file opened for rewriting its data where it lies, with 64-bit byte
// offsets: the program's large binary stream. Opening never follows a
// symbolic link and never opens anything but a regular file.
#include "platform/OneFileSystem.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace quillon {

class OverwriteStream {
public:
    OverwriteStream() = default;
    ~OverwriteStream();                       // closes without flushing
    OverwriteStream(OverwriteStream&& other) noexcept;
    OverwriteStream& operator=(OverwriteStream&& other) noexcept;
    OverwriteStream(const OverwriteStream&) = delete;
    OverwriteStream& operator=(const OverwriteStream&) = delete;

    // Opens the existing regular file at path for writing (an open stream is
    // closed first). A symbolic link fails with ELOOP, a folder with EISDIR,
    // a device, FIFO or socket with EINVAL. What is opened is the very file
    // that was checked: a path swapped meanwhile is never written through.
    Status Open(const std::string& path);
    // The same, and the file opened must lie within the walk's file system
    // (EXDEV otherwise, and nothing is opened).
    Status Open(const std::string& path, const OneFileSystem& within);
    // Creates a new regular file at path (EEXIST when anything is there) and
    // opens it for writing.
    Status Create(const std::string& path);

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // Current length of the open file in bytes; -1 when closed.
    std::int64_t Length() const;
    // The first stretch at or after offset where the open file holds data,
    // as [start, end), by its file system's word (SEEK_DATA, SEEK_HOLE):
    // start is the file's length when only holes follow. A file whose
    // blocks cover its whole length (written or preallocated) is one
    // stretch: a preallocated extent may read as a hole yet hold old data.
    // Where the file system cannot tell, the rest of the file is data.
    void DataStretch(std::int64_t offset, std::int64_t& start, std::int64_t& end) const;
    // What the open file is (device, inode, links); EBADF when closed.
    Status Identity(struct stat& file) const;
    // Writes all n bytes at the byte offset, or fails (EBADF when closed).
    Status WriteAt(std::int64_t offset, const void* data, std::size_t n);
    // Writes count copies of the n bytes at data, copy k at offset + k * step
    // (0 < step <= n), each over the tail of the copy before it: the file
    // ends up exactly as count separate writes in that order would leave it,
    // but the kernel gets the copies in as few calls as it takes, all from
    // the one buffer. Stops at the first failure.
    Status WriteSteps(std::int64_t offset, const void* data, std::size_t n, std::size_t step, std::int64_t count);
    // Starts writing every byte written so far to the device and returns
    // without waiting for it, so that the next writes overlap the device's
    // work: cheap enough to call every few hundred kilobytes. It fails only
    // when the write-out cannot be started; an error the device reports
    // later is kept for the next Flush, which alone says the data is there.
    Status WriteOut();
    // Returns once the data written so far, and the file's size, are on
    // stable storage, the device's write cache included. A failure (EIO) is
    // the only sign that some of the data never reached the device.
    Status Flush();
    // Closes the stream; harmless when already closed.
    Status Close();

private:
    Status open(const std::string& path, const OneFileSystem* within);

    int m_fd = -1;
    std::string m_path;
};

// True for a regular file; false for a symbolic link (even to a regular
// file), a folder, a device, FIFO or socket, or nothing at all.
bool IsRegularFile(const std::string& path);

// Returns once the changes to the entries of the folder at path (files made,
// renamed or deleted in it) have reached the device of its file system.
Status FlushFolder(const std::string& path);

} // namespace quillon
