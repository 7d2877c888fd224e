// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private to the platform layer: what the program knows about each kind of
// file system, keyed by the statfs magic number. The one table of them.

namespace quillon::detail {

struct FileSystemKind {
    unsigned long magic;          // statfs f_type
    const char* name;             // the kernel's name for it
    // Why overwriting a file in place may leave its old data on the medium;
    // nullptr where rewritten blocks stay where they were.
    const char* overwriteCaveat;
    // Every change passes through this kernel, so inotify reports it (false
    // for network and FUSE file systems, changed from elsewhere).
    bool changesSeenLocally;
};

// The kind with this magic number; nullptr for a kind the table does not know.
const FileSystemKind* fileSystemKind(unsigned long magic);

} // namespace quillon::detail
