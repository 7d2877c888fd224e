// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and crash-safe replacements, and the user's Preferences
// folder. Paths are bytes, taken as they stand.
#include "platform/FolderItem.h"
#include "platform/Status.h"

#include <string>

namespace quillon {

// The user's Preferences folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config. The folder may not exist yet.
FolderItem PreferencesFolder();

// Makes the folder and every missing folder above it; succeeds when it is
// there already. Fails with ENOTDIR when something in the way is not a folder.
Status MakeFolders(const FolderItem& folder);

// Leaves an empty file at item, replacing a file or link of this user already
// there (the link itself is removed, never what it points to). Anything else
// at the name (another user's file or link, a folder) stays, and the call
// fails with EEXIST.
Status CreateEmptyFile(const FolderItem& item);

// Creates an empty file at item; fails with EEXIST when anything is there.
Status CreateNewFile(const FolderItem& item);

// The whole content of the regular file at item (a link is read through).
// Fails on folders, pipes and devices, so reading never blocks.
Status ReadWholeFile(const FolderItem& item, std::string& bytes);

// Where a write to item lands: item itself, or, when item is a symbolic link,
// the file at the end of its chain. Fails with EPERM when the way there passes
// a link of another user (a link of root's is trusted in the folders above),
// or when item is a link and it or the file it names is not this user's;
// ENOENT when item is a link that leads nowhere.
Status WriteTarget(const FolderItem& item, FolderItem& target);

// Replaces a file's content without ever leaving a partial file at its name:
// the new content goes to a fresh file beside it, which Commit renames into
// place once it is on disk. A target that is a symbolic link keeps the link:
// the file it points to is the one replaced, and only when WriteTarget allows
// it. Only a regular file this user may write is replaced; a missing one is
// created. Until Commit succeeds the old file is untouched; a replacement that
// is dropped, or whose Commit fails, removes its temporary file.
class FileReplacement {
public:
    explicit FileReplacement(const FolderItem& target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file with the old file's permissions (and owner,
    // when run as root), or the usual ones for a new file. Fails with EPERM
    // or ENOENT as WriteTarget does, with EISDIR or EINVAL when the target is
    // not a regular file, and with EACCES, EPERM or EROFS when it may not be
    // written (a file without any write permission counts as read-only, for
    // root too).
    Status Open();
    // The temporary file, for stamping attributes before Commit; none before Open.
    const FolderItem& Temporary() const { return m_temporary; }
    Status Write(const std::string& bytes);
    // Flushes the temporary file to disk and renames it over the target.
    Status Commit();

    // Removes what replacements of target that were killed mid-way left
    // beside it: only this user's regular files of the temporary files' own
    // naming, never one that a live replacement still holds, never a link.
    static void RemoveLeftovers(const FolderItem& target);

private:
    void discard();

    FolderItem m_target;
    Status m_targetStatus;
    FolderItem m_temporary;
    std::string m_temporaryName;   // within the target's folder
    int m_folderFd = -1;
    int m_fd = -1;
};

} // namespace quillon
