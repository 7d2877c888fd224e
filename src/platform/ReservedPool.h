// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pool of clusters that ext4 keeps back from every data write, root's
// too (/sys/fs/ext4/DEV/reserved_clusters), so that its own bookkeeping never
// runs out on a full volume. Old data in those clusters lies beyond any file
// a wipe can write, unless root lowers the pool for the time of the wipe.
// A record of the old size is on disk (/var/lib/quillon) before the pool is
// lowered: a run that is killed has it put back at the next quit as root.
#include "platform/Status.h"

#include <string>

namespace quillon {

class LoweredReservedPool {
public:
    LoweredReservedPool() = default;
    ~LoweredReservedPool();   // puts the pool back
    LoweredReservedPool(const LoweredReservedPool&) = delete;
    LoweredReservedPool& operator=(const LoweredReservedPool&) = delete;

    // Lowers to 0 the pool of the ext4 file system that holds folder.
    // ENOTSUP where the file system keeps no such pool, EACCES or EPERM for
    // others than root; the pool is then as it was.
    Status Lower(const std::string& folder);
    // Puts the old size back and removes the record, unless another wipe of
    // the same file system still holds it lowered; harmless when nothing was
    // lowered. A pool that cannot be put back now keeps its record (logged).
    void Restore();
    bool IsLowered() const { return m_lock >= 0; }

private:
    std::string m_control;   // the pool's file in /sys
    std::string m_record;
    std::string m_old;
    int m_lock = -1;         // the record, held shared while the pool is lowered
};

// Puts back every pool whose record a killed run left, unless a running
// wipe holds it, wherever its file system is mounted now. A record whose
// file system is mounted but out of reach (mounted over), or whose pool
// refuses the old size, stays for a later run and is logged; one whose file
// system was unmounted goes (the next mount makes its pool afresh). Returns
// how many records went.
int RestoreLoweredPools();

} // namespace quillon
