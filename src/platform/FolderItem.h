// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file-system item (file, folder, link or volume root) named by a byte-string
// path. Every query looks at the item itself: a symbolic link is the link (the
// program's "alias"), never what it points to.
#include "platform/Status.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace quillon {

class Placement;

// A moment of the file system's clock, to the millisecond.
using Moment = std::chrono::sys_time<std::chrono::milliseconds>;
// The whole seconds since the epoch at that moment (rounded down).
inline std::int64_t SecondsOf(Moment moment)
{
    return std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
}

// One look at an item itself (a link is the link): the facts that the
// checks of one step read, taken once for all of them. It holds for that
// step only: after a question, a move or anything else that may change the
// item, look again.
struct ItemLook {
    bool exists = false;
    // Why it was not seen (ENOENT, ENAMETOOLONG, EACCES ...); 0 when it was.
    int error = 0;
    struct stat st {};
    // The item's statx attributes (immutable, append-only ...), and which of
    // them its file system reports at all.
    std::uint64_t attributes = 0;
    std::uint64_t attributesKnown = 0;
};

class FolderItem {
public:
    // The "none" item.
    FolderItem() = default;
    // The item at path (bytes, taken as they stand; a trailing "/" is dropped).
    // A path holding a NUL byte names no file: it gives the none item.
    explicit FolderItem(std::string path);

    bool IsNone() const { return m_path.empty(); }
    bool operator==(const FolderItem& other) const = default;

    // The POSIX path, plain bytes (the program's UnixpathMBS).
    const std::string& PosixPath() const { return m_path; }
    // Last path component; for a volume root, the volume's name.
    std::string Name() const;
    // Volume name, ":", then the components below its mount point joined by ":".
    std::string AbsolutePath() const;
    // The name of the folder at the top of the item's volume that holds it
    // (the item's own name when it lies at the top); empty for the volume's
    // root. Unlike a field of AbsolutePath, never taken from a volume name
    // or a folder name that holds ":". Placed as placement has it, or now.
    std::string TopFolderName(Placement& placement) const;
    std::string TopFolderName() const;
    // The POSIX path escaped for one level of shell parsing.
    std::string ShellPath() const;

    bool Exists() const;
    // The item as it is now, for the checks below that take a look.
    ItemLook Look() const;
    bool Directory() const;          // a real folder, not a link to one
    bool IsSymlink() const;          // an alias
    // Immutable or append-only attribute, or on a read-only volume. With a
    // look: the item as looked at, its volume's read-only flag asked once
    // for each volume the placement meets.
    bool Locked() const;
    bool Locked(const ItemLook& look, Placement& placement) const;
    // True for the mount point of a listed volume (IsVolumeRoot), a link to
    // one excluded: what the program's questions call a disk. A folder on the
    // same device as its parent is answered without reading the mount table.
    bool IsMountedVolume() const;
    bool IsMountedVolume(const ItemLook& look) const;
    // "disk" for a mounted volume (IsMountedVolume), "fold" for a folder,
    // "APPL" for an executable regular file, else the code stored in the
    // item's attributes, else "????".
    std::string MacType() const;
    std::string MacType(const ItemLook& look) const;
    std::string MacCreator() const;  // stored creator code, else "????"
    // Stores the code in the item's extended attributes where the file system
    // has them; elsewhere nothing is stored and the call still succeeds.
    Status SetMacType(const std::string& code) const;
    Status SetMacCreator(const std::string& code) const;
    // False when the name is listed in the parent folder's ".hidden" file.
    bool Visible() const;
    Status SetVisible(bool visible) const;

    std::int64_t Length() const;     // size in bytes of the item itself; 0 when absent
    // Number of entries of a folder, "." and ".." excluded; 0 otherwise (a link
    // to a folder too).
    int Count() const;
    // Entry n (from 1) of the folder, entries sorted by name bytes; none when out of range.
    FolderItem TrueItem(int n) const;
    std::vector<FolderItem> Children() const;   // sorted as TrueItem numbers them
    // The entry called name (one component: none for "", ".", ".." or a name
    // holding "/"); it need not exist.
    FolderItem Child(const std::string& name) const;
    FolderItem Parent() const;       // the folder ParentPath names; none for "/"

    dev_t MacVRefNum() const;        // device of the item's file system; 0 when absent
    std::optional<Moment> ModificationDate() const;   // none when absent
    Status SetModificationDate(Moment when) const;

    // Removes a file, link or empty folder (never what a link points to).
    Status Delete() const;
    // The "files" folder of the freedesktop Trash on this item's own file
    // system (TrashDirectoryFor), created when needed; none where there can
    // be none (a read-only volume, a file system that is no volume). Placed
    // as placement has it, or now.
    FolderItem TrashFolder(Placement& placement) const;
    FolderItem TrashFolder() const;

private:
    std::string m_path;
};

// The folder holding the item at path, path first made absolute against the
// working directory with "." and ".." taken as text (links are not looked
// at); "" for "/". FolderItem::Parent answers the same.
std::string ParentPath(const std::string& path);

// The item a link leads to, every link on the way resolved (in the folders
// above it and in the item itself), as an absolute path; for an item that is
// no link, the item itself under that path. The item as given when it leads
// nowhere (absent, a dangling link, a loop).
FolderItem ResolvedItem(const FolderItem& item);

} // namespace quillon
