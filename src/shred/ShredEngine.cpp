// SPDX-License-Identifier: GPL-3.0-or-later
#include "shred/ShredEngine.h"

#include "platform/FolderItem.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace quillon {
namespace {

// Writes past the end of a file only pad it to a whole block; there is no old
// data there, so a full volume or a size limit refusing them is no reason to stop.
bool isRefusedPadding(const Status& failure, std::int64_t offset, std::int64_t originalLength)
{
    return offset >= originalLength &&
           (failure.error == ENOSPC || failure.error == EDQUOT || failure.error == EFBIG);
}

} // namespace

std::int64_t ShredEngine::BlockSizeFor(const std::string& path)
{
    const std::uint32_t reported = Blocksize(FolderItem(path));
    return reported == 0 ? defaultBlockSize : reported;
}

Status ShredEngine::Overwrite(const std::string& path, OverwriteStream& stream, const OneFileSystem& within)
{
    const std::int64_t blockSize = BlockSizeFor(path);
    const int passes = std::max(1, Passes);
    std::int64_t originalLength = -1;
    int writes = 0;
    for (int index = 0; index < passes; ++index) {
        const Status done = pass(path, stream, within, index, passes, blockSize, originalLength, writes);
        if (!done) {
            (void)stream.Close();
            return done;
        }
    }
    return Status::ok();
}

Status ShredEngine::pass(const std::string& path, OverwriteStream& stream, const OneFileSystem& within, int index,
                         int passes, std::int64_t blockSize, std::int64_t& originalLength, int& writes)
{
    const std::vector<unsigned char> block(static_cast<std::size_t>(blockSize),
                                           static_cast<unsigned char>(255 - index));
    if (Status opened = stream.Open(path, within); !opened)
        return opened;
    if (MayOverwrite) {
        struct stat file {};
        if (Status known = stream.Identity(file); !known)
            return known;
        if (Status allowed = MayOverwrite(path, file); !allowed)
            return allowed;
    }
    std::int64_t length = stream.Length();
    if (length < 0)
        return Status::failure(EBADF, path);
    if (originalLength < 0)
        originalLength = length;
    if (length < blockSize)
        length = blockSize;
    if (PassStarted)
        PassStarted();

    // Only where the file holds data: a block wholly inside a hole has none
    // to cover, and writing it would take room on the volume for the whole
    // apparent size of a sparse file. An empty file still gets its block.
    std::int64_t stretchEnd = 0;   // the stretch of data being written ends here, on a block
    for (std::int64_t position = 0; position < length;) {
        if (position >= stretchEnd) {
            std::int64_t start = 0, end = 0;
            stream.DataStretch(position, start, end);
            if (start >= originalLength) {
                if (originalLength > 0)
                    break;
                stretchEnd = std::numeric_limits<std::int64_t>::max();
            } else {
                position = std::max(position, start / blockSize * blockSize);
                stretchEnd = (end + blockSize - 1) / blockSize * blockSize;
            }
            if (position >= length)
                break;
        }
        // The blocks up to the next event point go to the kernel in one
        // call, each one the same memory block at its own position.
        const std::int64_t blocksLeft = (std::min(length, stretchEnd) - position + blockSize - 1) / blockSize;
        const std::int64_t run = std::min<std::int64_t>(blocksLeft, writesBetweenEvents - writes);
        if (Progress) {
            for (std::int64_t i = 0; i < run; ++i)
                Progress(double(position + i * blockSize) + double(length) * index, double(length) * passes);
        }
        const Status written = stream.WriteSteps(position, block.data(), block.size(), block.size(), run);
        if (!written) {
            if (!isRefusedPadding(written, position, originalLength))
                return written;
            break;
        }
        position += run * blockSize;
        writes += static_cast<int>(run);
        if (writes == writesBetweenEvents) {
            writes = 0;
            if (EventPoint && !EventPoint())
                return Status::failure(ECANCELED, path);
            // Only starts the write-out: the pass's flush below waits for it
            // and reports what the device refused.
            if (Status pushed = Sync ? Sync() : stream.WriteOut(); !pushed)
                return Status::failure(pushed.error, path);
        }
    }
    // Flushed before closing: once closed, only a flush of the whole file
    // system could still reach this file's data, and the next pass must not
    // merely replace this one in the page cache.
    if (Status flushed = stream.Flush(); !flushed)
        return flushed;
    if (Status closed = stream.Close(); !closed)
        return closed;
    if (PassEnded)
        PassEnded();
    return Status::ok();
}

} // namespace quillon
