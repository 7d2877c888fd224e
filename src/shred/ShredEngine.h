// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The overwrite of one file, free of any window: its passes, its block
// size, its cadence of events and flushes, and its outcome. The shredding
// window drives it and shows its progress.
//
// One pass writes the whole block of pattern 255 - p at byte offsets 0, B,
// 2B, ... while the offset is below the file's length L (at least one
// block), so a file whose length is not a whole number of blocks grows to
// the end of its last block. The blocks wholly inside a hole of a sparse
// file (no data there) are passed over. Before each write Progress gets done =
// offset + L * p and total = L * passes. After every 101st write (the count
// runs on across the passes of one file) EventPoint runs, then Sync, which
// only starts the write-out so that writing and the device overlap. Each
// pass ends with the file's data flushed to stable storage, the flush's
// result checked, before the next pass begins: a pass that never reached
// the disk is a failure, not a success.
#include "platform/OneFileSystem.h"
#include "platform/Overwrite.h"
#include "platform/Status.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quillon {

class ShredEngine {
public:
    static constexpr std::int64_t defaultBlockSize = 1024;
    static constexpr int writesBetweenEvents = 101;

    // Number of passes; fewer than one counts as one (a hand-edited setting
    // must not turn a shred into a plain deletion).
    int Passes = 1;
    // Before each block write: done and total bytes of the whole overwrite.
    std::function<void(double done, double total)> Progress;
    // After every 101st write. Returning false cuts the overwrite short
    // (ECANCELED), e.g. when the window showing it was closed.
    std::function<bool()> EventPoint;
    // After each event point: starts pushing what was written so far to the
    // device, without waiting for it. Its failure fails the overwrite.
    // Unset: the stream's own WriteOut.
    std::function<Status()> Sync;
    // Asked about the file each pass opened, before anything is written to
    // it: a failure leaves the file untouched and is the overwrite's result.
    // Unset: every regular file may be overwritten.
    std::function<Status(const std::string& path, const struct stat& file)> MayOverwrite;
    // When a pass's stream is open, before its first write.
    std::function<void()> PassStarted;
    // When a pass is flushed and its stream closed.
    std::function<void()> PassEnded;

    // The block size used for the file at path: its volume's, or 1024 when
    // the volume reports none.
    static std::int64_t BlockSizeFor(const std::string& path);

    // Overwrites the regular file at path in every pass through stream
    // (which stays the caller's: it is the window's bout), opening it anew
    // for each pass, never through a link and never on another file system
    // than within's. Ok once every pass is on stable storage; otherwise the
    // first failure, with the file left partly overwritten: ENOENT when it
    // went meanwhile, ELOOP / EINVAL when it is no regular file, EXDEV
    // beyond the walk's file system, MayOverwrite's refusal, a write or flush error (EIO, ENOSPC
    // over old data), ECANCELED when EventPoint said stop. The file is
    // never truncated, moved or deleted here.
    Status Overwrite(const std::string& path, OverwriteStream& stream, const OneFileSystem& within);

private:
    Status pass(const std::string& path, OverwriteStream& stream, const OneFileSystem& within, int index,
                int passes, std::int64_t blockSize, std::int64_t& originalLength, int& writes);
};

} // namespace quillon
