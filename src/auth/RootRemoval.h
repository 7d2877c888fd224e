// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deleting a confirmed item as root. The item was pinned when it arrived
// (PinnedItem: every folder from "/" down to it, by device and inode, no
// link followed); when root's work begins, the chain is walked again and
// held open. Root's command line walks the same chain, one folder at a
// time from "/", checking each folder's device and inode, checks the item,
// and removes it as ./NAME; it stops at the first difference. The verdict
// asks the inode that is still held open what became of it, not its name.
//
// Every road that deletes an item as root (a Ctrl-drop's Force Delete, the
// Extras window's buttons) builds its command here.
#include "platform/PinnedItem.h"
#include "platform/Status.h"

#include <string>

namespace quillon {

class RootRemoval {
public:
    // Root's exit statuses that mean the command stopped before rm ran.
    static constexpr int folderChangedStatus = 90;
    static constexpr int itemChangedStatus = 91;

    enum class Options { Recursive, RecursiveForced, Forced };

    // Holds the pinned item for root's work. A volume's root is emptied
    // (its content goes, the mount point stays); anything else goes itself.
    RootRemoval(const PinnedItem& pin, Options options);
    RootRemoval(const RootRemoval&) = delete;
    RootRemoval& operator=(const RootRemoval&) = delete;

    // Ok when the item was held, as pinned, for root's command.
    const Status& Held() const { return m_held; }
    // Why nothing will be run, when Held() failed.
    std::string Refusal() const;
    const PinnedItem& Pin() const { return m_pin; }
    // The bash command line for root (empty when not held).
    std::string Command() const;

    enum class Verdict {
        Gone,            // the confirmed item is gone (a volume: it is empty)
        Stayed,          // it is still there, whole or in part
        FolderChanged,   // the folder or the item was replaced before root reached it: nothing was run
        Moved,           // it was exchanged for another item just before rm: it lives on under another name
        Unknown,         // it can no longer be looked at
    };
    // What became of the item, given root's exit status (-1: did not run to the end).
    Verdict Judge(int rootStatus) const;
    // The reason to note for a verdict other than Gone.
    static std::string Reason(Verdict verdict);

private:
    PinnedItem m_pin;
    Options m_options;
    HeldItem m_hold;
    Status m_held;
};

} // namespace quillon
