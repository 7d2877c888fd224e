// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deleting a confirmed item as root. The item is pinned when the user
// confirms: its folder is held open and the device and inode of both are
// recorded. Root's command line starts in that folder by its path, checks
// that it reached the same folder (a folder on the path that another user
// swapped for a link leads elsewhere), checks the item, and removes it as
// ./NAME; nothing above the item is looked up again while rm runs. The
// verdict asks the folder that is still held open whether the confirmed item,
// by device and inode, is gone.
//
// Every road that deletes an item as root (a Ctrl-drop's Force Delete, the
// Extras window's buttons) builds its command here.
#include "platform/FolderItem.h"
#include "platform/Status.h"

#include <string>
#include <sys/types.h>

namespace quillon {

class RootRemoval {
public:
    // Root's exit statuses that mean the command stopped before rm ran.
    static constexpr int folderChangedStatus = 90;
    static constexpr int itemChangedStatus = 91;

    enum class Options { Recursive, RecursiveForced, Forced };

    // Pins item. A volume's root is emptied (its content goes, the mount
    // point stays); anything else goes itself.
    RootRemoval(const FolderItem& item, Options options);
    ~RootRemoval();
    RootRemoval(const RootRemoval&) = delete;
    RootRemoval& operator=(const RootRemoval&) = delete;

    // Ok when the item and its folder were found and recorded.
    const Status& Pinned() const { return m_pinned; }
    const FolderItem& Item() const { return m_item; }
    // The bash command line for root (empty when not pinned).
    std::string Command() const;

    enum class Verdict {
        Gone,            // the confirmed item is gone (a volume: it is empty)
        Stayed,          // it is still there, whole or in part
        FolderChanged,   // the folder or the item was replaced before root reached it: nothing was run
        Unknown,         // its folder can no longer be read
    };
    // What became of the item, given root's exit status (-1: did not run to the end).
    Verdict Judge(int rootStatus) const;
    // The reason to note for a verdict other than Gone.
    static std::string Reason(Verdict verdict);

private:
    FolderItem m_item;
    Options m_options;
    bool m_volume = false;
    Status m_pinned;
    int m_folder = -1;           // the item's folder (a volume: the volume's root), O_PATH
    dev_t m_folderDevice = 0;
    ino_t m_folderInode = 0;
    dev_t m_itemDevice = 0;
    ino_t m_itemInode = 0;
};

} // namespace quillon
