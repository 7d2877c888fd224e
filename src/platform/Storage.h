// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the storage under a file promises about overwriting it in place.
// Copy-on-write and log-structured file systems write changed blocks to new
// places, layered and network file systems write somewhere else entirely,
// and solid-state devices remap blocks; on any of them the old data may
// survive an overwrite.
#include <string>

namespace quillon {

struct StorageInfo {
    // The file system's type as the kernel names it ("ext4", "btrfs", ...);
    // empty when the path cannot be looked at.
    std::string fileSystem;
    // Rewritten blocks go to new places (copy-on-write, log-structured,
    // layered or network file systems).
    bool copyOnWrite = false;
    // The file system lies on a non-rotational device (SSD, NVMe, flash),
    // followed through partitions, loop devices and device-mapper.
    bool solidState = false;
    // Why an overwrite may leave old copies on the medium; empty when it will not.
    std::string reason;

    bool overwriteInPlaceGuaranteed() const { return reason.empty(); }
};

// Looks at the file system and device holding path (a link is looked at
// itself, not followed).
StorageInfo StorageOf(const std::string& path);

} // namespace quillon
