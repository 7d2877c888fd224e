// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderState.h"

#include "platform/FileSystemKinds.h"

#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace quillon {
namespace {

// FAT keeps modification times to two seconds; one more for a clock that
// stamps a little behind the system's.
constexpr std::int64_t coarsestStampNs = 3'000'000'000;

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Splits the path as text only: "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// False when statfs fails or the file system's kind is not listed, so such an item never counts as
// settled.
bool changesSeenLocally(const std::string& path)
{
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return false;
    const detail::FileSystemKind* kind = detail::fileSystemKind(static_cast<unsigned long>(info.f_type));
    return kind && kind->changesSeenLocally;
}

} // namespace

FolderState FolderStateOf(const std::string& path)
{
    FolderState state;
    struct stat st {};
    // lstat looks at a link itself; when it fails, the state keeps its defaults, with exists
    // false.
    if (::lstat(path.c_str(), &st) != 0)
        return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modifiedNs = nanoseconds(st.st_mtim);
    state.changedNs = nanoseconds(st.st_ctim);
    return state;
}

// Example: with modifiedNs at 10 s and nowNs at 12.5 s, the gap of 2.5 s is under the 3 s margin,
// so the item is not yet settled.
bool Settled(const FolderState& state, const std::string& path, std::int64_t nowNs)
{
    // A missing item has no times to compare, so only its parent folder's file system is asked.
    if (!state.exists)
        return changesSeenLocally(parentOf(path));
    // A time in the future (a clock set back) is never settled.
    return nowNs - state.modifiedNs >= coarsestStampNs && nowNs - state.changedNs >= coarsestStampNs &&
           changesSeenLocally(path);
}

std::int64_t FileClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

std::string ToText(const FolderState& state)
{
    std::ostringstream out;
    // exists prints as 0 or 1, and the spaces keep neighbouring numbers apart.
    out << state.exists << ' ' << state.device << ' ' << state.inode << ' ' << state.size << ' '
        << state.modifiedNs << ' ' << state.changedNs;
    return out.str();
}

} // namespace quillon
