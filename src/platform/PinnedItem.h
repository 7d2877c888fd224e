// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An item held as it was when the user saw it. Pinning walks from "/" down
// to the item one name at a time, following no link, and keeps the device
// and inode of every folder on the way and of the item itself. Whatever
// happens to the names afterwards (another user who owns a folder on the
// path may rename it and put a link in its place while a question is open),
// Hold() walks the same names again and succeeds only when every step is
// still the folder it was and the item the same inode.
//
// Whether the item is a volume (its root) is decided when it is pinned and
// kept with it.
#include "platform/Status.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace quillon {

class HeldItem;

class PinnedItem {
public:
    // One name of the walk and what it led to.
    struct Step {
        std::string name;   // "/" for the first step
        dev_t device = 0;
        ino_t inode = 0;
    };

    // Not pinned (Pinned() says EINVAL).
    PinnedItem();
    // Pins the item at path, an absolute path as the launcher or the file
    // chooser handed it over; the item is the link itself when it is one.
    // A link among the folders above it is followed only when no other
    // user could have made or changed it (it and its folder are root's or
    // ours, the folder not writable by others unless sticky): else ELOOP.
    // The chain kept holds only real folders, so root walks no link.
    static PinnedItem Pin(const std::string& path);

    // Ok when every step was found; else why not, with the path.
    const Status& Pinned() const { return m_pinned; }
    // The path as it was handed over, for messages.
    const std::string& Path() const { return m_path; }
    // "/" first, the item last.
    const std::vector<Step>& Chain() const { return m_chain; }
    // The item's own name in its folder (empty for "/").
    const std::string& Name() const;
    // The item is the root of a mounted volume (the question showed a volume).
    bool IsVolume() const { return m_volume; }
    bool IsDirectory() const { return m_directory; }
    // The item's link count when it was pinned.
    nlink_t Links() const { return m_links; }

    // Walks the chain again, following no link, and holds the item's folder
    // and the item open. Fails with ESTALE (and the path of the first step
    // that differs) when a folder or the item is no longer the one pinned;
    // with the walk's own error when a name cannot be reached.
    Status Hold(HeldItem& held) const;
    // ESTALE from Hold: something on the way was replaced after the pin.
    static bool Replaced(const Status& status);
    // Why a pin or a hold failed, in words for the user.
    static std::string Why(const Status& status);

private:
    std::string m_path;
    std::vector<Step> m_chain;
    Status m_pinned;
    bool m_volume = false;
    bool m_directory = false;
    nlink_t m_links = 0;
};

// The open ends of a Hold(): the pinned item's folder (for a volume, the
// volume's root itself) and the item, both O_PATH. Whatever names hold
// later, these still reach the pinned inodes.
class HeldItem {
public:
    HeldItem() = default;
    ~HeldItem();
    HeldItem(HeldItem&& other) noexcept;
    HeldItem& operator=(HeldItem&& other) noexcept;
    HeldItem(const HeldItem&) = delete;
    HeldItem& operator=(const HeldItem&) = delete;

    bool IsHeld() const { return m_item >= 0; }
    int Folder() const { return m_folder; }
    int Item() const { return m_item; }

private:
    friend class PinnedItem;
    void reset();
    int m_folder = -1;
    int m_item = -1;
};

} // namespace quillon
