// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderListing.h"

#include "platform/FileSystemKinds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillon::detail {
namespace {

// A listing is kept only while inotify watches its folder: the kernel queues
// every entry that comes or goes (ours and other processes') before the call
// that made it returns, so applying the queued events keeps the listing exact.
// Folder times cannot do this: ext4 with small inodes and FAT keep them to
// the second or two.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                       | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Local file systems, where inotify sees every change. On network and FUSE
// file systems another machine's changes raise no event: those folders are
// read afresh every time.
bool inotifySeesEveryChange(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    const FileSystemKind* kind = fileSystemKind(static_cast<unsigned long>(info.f_type));
    return kind && kind->changesSeenLocally;
}

struct Listing {
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    std::vector<std::string> names;

    void insert(const std::string& name)
    {
        const auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at == names.end() || *at != name)
            names.insert(at, name);
    }
    void erase(const std::string& name)
    {
        const auto at = std::lower_bound(names.begin(), names.end(), name);
        if (at != names.end() && *at == name)
            names.erase(at);
    }
};

// The few folders a walk has open at once (a folder and the folders above it).
constexpr std::size_t kListingsKept = 16;

class ListingCache {
public:
    void with(const std::string& folder, const std::function<void(const std::vector<std::string>&)>& use)
    {
        static const std::vector<std::string> none;
        std::lock_guard lock(m_mutex);
        applyEvents();
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            forget(folder);
            use(none);
            return;
        }
        auto cached = find(folder);
        if (cached != m_listings.end() && cached->device == st.st_dev && cached->inode == st.st_ino) {
            m_listings.splice(m_listings.begin(), m_listings, cached);
            use(m_listings.front().names);
            return;
        }
        forget(folder);
        Listing fresh;
        if (!read(folder, fresh)) {
            use(none);
            return;
        }
        if (fresh.watch < 0) {
            use(fresh.names);
            return;
        }
        m_listings.push_front(std::move(fresh));
        while (m_listings.size() > kListingsKept) {
            unwatch(m_listings.back().watch, &m_listings.back());
            m_listings.pop_back();
        }
        use(m_listings.front().names);
    }

private:
    std::list<Listing>::iterator find(const std::string& folder)
    {
        return std::find_if(m_listings.begin(), m_listings.end(),
                            [&folder](const Listing& listing) { return listing.folder == folder; });
    }

    void forget(const std::string& folder)
    {
        auto cached = find(folder);
        if (cached == m_listings.end())
            return;
        unwatch(cached->watch, &*cached);
        m_listings.erase(cached);
    }

    // One watch serves every path of the same folder; it goes with the last.
    void unwatch(int watch, const Listing* leaving)
    {
        for (const auto& listing : m_listings)
            if (&listing != leaving && listing.watch == watch)
                return;
        if (watch >= 0)
            ::inotify_rm_watch(m_inotify, watch);
    }

    bool read(const std::string& folder, Listing& listing)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        listing.folder = folder;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        // Watched before reading: whatever changes during the read arrives as
        // an event and is applied on the next call.
        if (inotifySeesEveryChange(fd) && ensureInotify()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            listing.watch = ::inotify_add_watch(m_inotify, self.c_str(), kWatchedEvents & ~IN_DONT_FOLLOW);
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            listing.names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        // std::string compares as unsigned bytes: the order of the names' bytes.
        std::sort(listing.names.begin(), listing.names.end());
        return true;
    }

    bool ensureInotify()
    {
        if (m_inotify < 0 && !m_inotifyFailed) {
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            m_inotifyFailed = m_inotify < 0;
        }
        return m_inotify >= 0;
    }

    void applyEvents()
    {
        if (m_inotify < 0)
            return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                apply(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void apply(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& listing : m_listings)
                ::inotify_rm_watch(m_inotify, listing.watch);
            m_listings.clear();
            return;
        }
        const std::string name = event.len ? std::string(event.name) : std::string();
        for (auto listing = m_listings.begin(); listing != m_listings.end();) {
            if (listing->watch != event.wd) {
                ++listing;
                continue;
            }
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                listing = m_listings.erase(listing);
                continue;
            }
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                listing->insert(name);
            else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
                listing->erase(name);
            ++listing;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
            ::inotify_rm_watch(m_inotify, event.wd);
    }

    std::mutex m_mutex;
    std::list<Listing> m_listings;
    int m_inotify = -1;
    bool m_inotifyFailed = false;
};

ListingCache& cache()
{
    static ListingCache instance;
    return instance;
}

} // namespace

void withFolderListing(const std::string& folder,
                       const std::function<void(const std::vector<std::string>&)>& use)
{
    cache().with(folder, use);
}

} // namespace quillon::detail
