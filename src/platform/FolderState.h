// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a folder's entries were at one moment, in the few numbers that change
// whenever an entry in it is made, renamed or deleted, or the folder itself
// is replaced: so that work over every entry can be skipped while nothing
// changed since it was last done.
#include <cstdint>
#include <string>

namespace quillon {

struct FolderState {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;   // inode change time: no program can set it back

    bool operator==(const FolderState&) const = default;
};

// The state of the item at path itself (a link is not followed); a missing
// or unreadable item has exists false and nothing else set.
FolderState FolderStateOf(const std::string& path);

// True when a change to the item from now on is sure to show in its state:
// it lies on a file system whose changes all pass through this kernel, and
// its times lie far enough before nowNs that the next change, stamped with
// any file system's coarse clock (FAT's two seconds), cannot carry the same
// time. A missing item is settled when its folder's file system is local.
bool Settled(const FolderState& state, const std::string& path, std::int64_t nowNs);

// The current time of the clock file systems stamp items with, in ns.
std::int64_t FileClockNow();

// The state as one line of numbers: equal texts, equal states.
std::string ToText(const FolderState& state);

} // namespace quillon
