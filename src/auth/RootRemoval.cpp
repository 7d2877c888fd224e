// SPDX-License-Identifier: GPL-3.0-or-later
#include "auth/RootRemoval.h"

#include "platform/LibraryModule.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

std::string identity(dev_t device, ino_t inode)
{
    return std::to_string(static_cast<unsigned long long>(device)) + ":" +
           std::to_string(static_cast<unsigned long long>(inode));
}

std::string rmOptions(RootRemoval::Options options)
{
    switch (options) {
    case RootRemoval::Options::Recursive:
        return "-r --one-file-system";
    case RootRemoval::Options::RecursiveForced:
        return "-rf --one-file-system";
    case RootRemoval::Options::Forced:
        return "-f";
    }
    return "-r --one-file-system";
}

// Root's shell steps into the folder of one step of the chain and checks
// that it is the pinned one. cd -P leaves the shell in the folder the name
// leads to now, a link's target included; the check then stops the line.
std::string stepInto(const PinnedItem::Step& step, bool first)
{
    const std::string into = first ? std::string("cd -P -- /")
                                   : "cd -P -- ./" + LibraryModule::EscapeUnixMetaCharacter(step.name);
    return "{ " + into + " && [ \"$(/usr/bin/stat -c %d:%i .)\" = " + identity(step.device, step.inode) +
           " ] ; } || exit " + std::to_string(RootRemoval::folderChangedStatus) + " ; ";
}

// The pinned folder still holds, under the pinned name, the pinned inode.
bool nameHolds(int folder, const std::string& name, const struct stat& item)
{
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == item.st_dev &&
           st.st_ino == item.st_ino;
}

} // namespace

RootRemoval::RootRemoval(const PinnedItem& pin, Options options) : m_pin(pin), m_options(options)
{
    // The root of the whole system is never emptied.
    if (m_pin.Pinned() && m_pin.Chain().size() == 1) {
        m_held = Status::failure(EPERM, m_pin.Path());
        return;
    }
    m_held = m_pin.Hold(m_hold);
}

std::string RootRemoval::Refusal() const
{
    if (m_held)
        return {};
    if (PinnedItem::Replaced(m_held))
        return Reason(Verdict::FolderChanged);
    if (m_held.error == EPERM)
        return "not deleted: the system's own root is never emptied";
    return "not deleted: " + PinnedItem::Why(m_held);
}

std::string RootRemoval::Command() const
{
    if (!m_held)
        return {};
    const std::vector<PinnedItem::Step>& chain = m_pin.Chain();
    // A volume's own root is the last folder walked into; an item's folder is the one before it.
    const size_t folders = m_pin.IsVolume() ? chain.size() : chain.size() - 1;
    std::string line;
    for (size_t i = 0; i < folders; ++i)
        line += stepInto(chain[i], i == 0);
    const std::string rm = "/bin/rm " + rmOptions(m_options) + " -- ";
    if (m_pin.IsVolume()) {
        // The volume's content, each entry as ./ENTRY; its root stays as the mount point.
        return line + "/usr/bin/find . -mindepth 1 -maxdepth 1 -exec " + rm + "{} +";
    }
    const PinnedItem::Step& item = chain.back();
    const std::string name = "./" + LibraryModule::EscapeUnixMetaCharacter(item.name);
    return line + "[ \"$(/usr/bin/stat -c %d:%i -- " + name + ")\" = " + identity(item.device, item.inode) +
           " ] || exit " + std::to_string(itemChangedStatus) + " ; " + rm + name;
}

RootRemoval::Verdict RootRemoval::Judge(int rootStatus) const
{
    if (!m_held)
        return PinnedItem::Replaced(m_held) ? Verdict::FolderChanged : Verdict::Unknown;
    if (rootStatus == folderChangedStatus || rootStatus == itemChangedStatus)
        return Verdict::FolderChanged;
    if (m_pin.IsVolume()) {
        const int fd = ::openat(m_hold.Item(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Verdict::Unknown;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return Verdict::Unknown;
        }
        bool empty = true;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string n = entry->d_name;
            if (n != "." && n != "..") {
                empty = false;
                break;
            }
        }
        ::closedir(dir);
        return empty ? Verdict::Gone : Verdict::Stayed;
    }
    // The inode held since the confirmation answers, not whatever its name holds now.
    struct stat item {};
    if (::fstat(m_hold.Item(), &item) != 0)
        return Verdict::Unknown;
    if (item.st_nlink == 0)
        return Verdict::Gone;
    if (nameHolds(m_hold.Folder(), m_pin.Name(), item))
        return Verdict::Stayed;
    // The name went and a name of the file's elsewhere remains: the user
    // named this one, and only this one went. A folder has no other name;
    // one that lives on was moved away before rm came.
    if (!S_ISDIR(item.st_mode) && item.st_nlink < m_pin.Links())
        return Verdict::Gone;
    return Verdict::Moved;
}

std::string RootRemoval::Reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Gone:
        return {};
    case Verdict::Stayed:
        return "not deleted as root: it is still there";
    case Verdict::FolderChanged:
        return "not deleted as root: the item or a folder on its path was replaced after it was confirmed, so "
               "nothing was deleted";
    case Verdict::Moved:
        return "not deleted as root: the item was exchanged for another just before it was removed, and it is "
               "still there under another name";
    case Verdict::Unknown:
        return "deleting as root could not be checked: the item can no longer be looked at";
    }
    return {};
}

} // namespace quillon
