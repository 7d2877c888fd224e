// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PinnedItem.h"

#include "platform/FolderItem.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillon {

namespace {

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string joined(const std::vector<PinnedItem::Step>& chain, size_t steps)
{
    std::string path;
    for (size_t i = 1; i < steps && i < chain.size(); ++i)
        path += "/" + chain[i].name;
    return path.empty() ? "/" : path;
}

// Opens name in folder as itself: a link is the link, never what it leads to.
int openStep(int folder, const std::string& name)
{
    return ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// Links followed on the way to one item, as the system's own limit.
constexpr int maxLinksFollowed = 40;

// A link in a folder owned by root or by us, which no other user may
// rename or replace (not writable by others, or sticky), and itself made by
// root or by us.
bool linkTrusted(const struct stat& folder, const struct stat& link)
{
    const uid_t me = ::geteuid();
    const bool folderOurs = folder.st_uid == 0 || folder.st_uid == me;
    const bool othersMayReplace = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
    const bool linkOurs = link.st_uid == 0 || link.st_uid == me;
    return folderOurs && !othersMayReplace && linkOurs;
}

} // namespace

PinnedItem::PinnedItem() : m_pinned(Status::failure(EINVAL, {})) {}

const std::string& PinnedItem::Name() const
{
    static const std::string none;
    return m_chain.size() > 1 ? m_chain.back().name : none;
}

PinnedItem PinnedItem::Pin(const std::string& path)
{
    PinnedItem pin;
    pin.m_path = path;
    if (path.empty() || path[0] != '/') {
        pin.m_pinned = Status::failure(EINVAL, path);
        return pin;
    }
    if (path.size() >= PATH_MAX) {
        pin.m_pinned = Status::failure(ENAMETOOLONG, path);
        return pin;
    }
    const auto fail = [&](int error) {
        pin.m_pinned = Status::failure(error, path);
        pin.m_chain.clear();
        return pin;
    };
    std::vector<std::string> opened = componentsOf(path);
    std::deque<std::string> pending(opened.begin(), opened.end());
    // The open folders of the chain so far, "/" first.
    std::vector<std::unique_ptr<Descriptor>> folders;
    folders.push_back(std::make_unique<Descriptor>(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
    struct stat st {};
    if (folders.back()->get() < 0 || ::fstat(folders.back()->get(), &st) != 0)
        return fail(errno);
    pin.m_chain.push_back({"/", st.st_dev, st.st_ino});
    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // The way back up is the chain's own: no name is looked up for it.
            if (folders.size() > 1) {
                folders.pop_back();
                pin.m_chain.pop_back();
            }
            continue;
        }
        auto next = std::make_unique<Descriptor>(openStep(folders.back()->get(), name));
        if (next->get() < 0 || ::fstat(next->get(), &st) != 0)
            return fail(errno);
        const bool last = pending.empty();
        if (S_ISLNK(st.st_mode) && !last) {
            // A link among the folders is the user's own way there only
            // when no other user could have put it there or can change it.
            struct stat holder {};
            if (::fstat(folders.back()->get(), &holder) != 0)
                return fail(errno);
            if (!linkTrusted(holder, st) || ++linksFollowed > maxLinksFollowed)
                return fail(ELOOP);
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(next->get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<size_t>(length) >= target.size())
                return fail(length < 0 ? errno : ENAMETOOLONG);
            target.resize(static_cast<size_t>(length));
            const std::vector<std::string> parts = componentsOf(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (target[0] == '/') {
                folders.resize(1);
                pin.m_chain.resize(1);
            }
            continue;
        }
        if (!last && !S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        pin.m_chain.push_back({name, st.st_dev, st.st_ino});
        folders.push_back(std::move(next));
    }
    if (::fstat(folders.back()->get(), &st) != 0)
        return fail(errno);
    pin.m_directory = S_ISDIR(st.st_mode);
    pin.m_links = st.st_nlink;
    pin.m_volume = pin.m_directory && IsVolumeRoot(FolderItem(joined(pin.m_chain, pin.m_chain.size())));
    pin.m_pinned = Status::ok();
    return pin;
}

Status PinnedItem::Hold(HeldItem& held) const
{
    held.reset();
    if (!m_pinned)
        return m_pinned;
    Descriptor folder;
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0)
        return Status::fromErrno("/");
    for (size_t i = 0; i < m_chain.size(); ++i) {
        const Step& step = m_chain[i];
        if (i > 0) {
            Descriptor next(openStep(current.get(), step.name));
            if (next.get() < 0) {
                // A name that is gone: whatever took the place of the pinned
                // folder, it is not reached through here any more.
                const Status failed = Status::fromErrno(joined(m_chain, i + 1));
                return failed.error == ENOENT ? Status::failure(ESTALE, failed.path) : failed;
            }
            if (i + 1 == m_chain.size())
                folder.reset(current.release());
            current.reset(next.release());
        }
        struct stat st {};
        if (::fstat(current.get(), &st) != 0)
            return Status::fromErrno(joined(m_chain, i + 1));
        if (st.st_dev != step.device || st.st_ino != step.inode)
            return Status::failure(ESTALE, joined(m_chain, i + 1));
    }
    if (m_volume || m_chain.size() == 1) {
        // A volume is held by its root: its content is what acts and what is judged.
        held.m_folder = ::fcntl(current.get(), F_DUPFD_CLOEXEC, 0);
        held.m_item = current.release();
        return Status::ok();
    }
    held.m_folder = folder.release();
    held.m_item = current.release();
    return Status::ok();
}

bool PinnedItem::Replaced(const Status& status)
{
    return status.error == ESTALE;
}

std::string PinnedItem::Why(const Status& status)
{
    switch (status.error) {
    case ESTALE:
        return "the item or a folder on its path was replaced after it was given";
    case ELOOP:
        return "a folder on its path is a link that another user could change";
    default:
        return status.reason();
    }
}

HeldItem::~HeldItem()
{
    reset();
}

HeldItem::HeldItem(HeldItem&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)), m_item(std::exchange(other.m_item, -1))
{
}

HeldItem& HeldItem::operator=(HeldItem&& other) noexcept
{
    if (this != &other) {
        reset();
        m_folder = std::exchange(other.m_folder, -1);
        m_item = std::exchange(other.m_item, -1);
    }
    return *this;
}

void HeldItem::reset()
{
    if (m_folder >= 0)
        ::close(m_folder);
    if (m_item >= 0)
        ::close(m_item);
    m_folder = -1;
    m_item = -1;
}

} // namespace quillon
