// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private to the platform layer: the mount table as GIO reads it, and the
// path arithmetic the file, volume and trash code share.
#include <string>
#include <vector>

namespace quillon::detail {

struct MountEntry {
    std::string mountPath;    // where it is mounted
    std::string devicePath;   // what is mounted ("/dev/loop0", "tmpfs", ...)
    std::string fsType;
    std::string guessedName;  // GIO's display name for the mount
    bool readOnly = false;
    bool systemInternal = false;
};

// Every mount of the table, in table order; a mount point mounted over
// appears once, as the mount now visible there. The table is the layer's one
// copy: valid until the next call, which may read it again.
const std::vector<MountEntry>& readMountTable();
// Changes each time readMountTable reads the table again: what was worked out
// from the table under one generation holds while it stays.
unsigned mountTableGeneration();
// The mounts a user sees: the one holding $HOME first, then the others that
// are not system-internal, in table order.
std::vector<MountEntry> listedVolumes();
// The entry of table whose mount point is the deepest one at or above path;
// nullptr when none.
const MountEntry* deepestMountHolding(const std::vector<MountEntry>& table, const std::string& path);
// The mount whose file system holds the item at path: the deepest mount of
// the whole table at or above the item's place (the folders above it
// resolved, the item itself not followed). The one rule for "which volume
// holds this"; false when the table names none.
bool mountHolding(const std::string& path, MountEntry& found);

// The outermost PlacementScope alive, a number no earlier scope had; 0 when
// none is. What is worked out under one scope may be kept for it.
unsigned placementScope();

// The path made absolute against the working directory, "." and ".." and
// doubled slashes resolved as text.
std::string absolutePath(const std::string& path);
// The absolute path with every folder above the item resolved through
// realpath; the last component is kept as it stands, so a link stays a link.
std::string canonicalNoFollow(const std::string& path);
// True when path is dir itself or lies below it (whole components only).
bool isSameOrBelow(const std::string& path, const std::string& dir);
// Last component.
std::string baseName(const std::string& path);

} // namespace quillon::detail

struct _GError;
namespace quillon::detail {
// The errno that says what a GIO error says (EIO when nothing closer).
int errnoFromGError(const _GError* error);
} // namespace quillon::detail
