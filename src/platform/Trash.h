#pragma once
// The freedesktop.org Trash: the home trash, $topdir/.Trash/$uid and
// $topdir/.Trash-$uid, and moving items into them through GIO.
#include "platform/FolderItem.h"
#include "platform/Status.h"

#include <vector>

namespace quillon {

struct TrashDirectory {
    FolderItem top;    // the trash directory itself (holds files/ and info/)
    FolderItem files;  // top/files
    FolderItem info;   // top/info
};

// The trash directory of the volume holding item; with create, made when
// missing. None (top.IsNone()) when there is none and none can be made.
TrashDirectory TrashDirectoryFor(const FolderItem& item, bool create);
// Every trash directory that exists now: the home trash first, then each
// listed volume's, each once.
std::vector<TrashDirectory> AllTrashDirectories();
// True when item is a trash directory, its files or info folder, or lies
// inside one of them.
bool IsInsideTrash(const FolderItem& item);
// Moves the item itself (a link as the link) to its volume's trash with
// g_file_trash, which writes the .trashinfo every freedesktop tool reads (or
// makes the same move itself where GLib still holds an earlier $HOME).
// On failure the item is where it was and no .trashinfo is left.
Status MoveToTrash(const FolderItem& item);

} // namespace quillon
