// SPDX-License-Identifier: GPL-3.0-or-later
#include "shred/ShredSet.h"

#include "platform/OneFileSystem.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>

namespace quillon {
namespace {

std::string parentOf(const std::string& path)
{
    // The parent folder of a path: "." when it has no slash, "/" when its only slash leads; "a/b"
    // gives "a" and "/a" gives "/".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so "a//" becomes "a" and "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

ShredSet::ShredSet(std::vector<std::string> items) : m_items(std::move(items)) {}

std::string ShredSet::Canonical(const std::string& given)
{
    const std::string path = withoutTrailingSlashes(given);
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the folder is resolved, never the final name, so an item that is itself a symbolic link
    // stays the link and is not followed. When realpath fails, for example because the folder is
    // gone, the path is returned as given.
    std::unique_ptr<char, decltype(&std::free)> folder(::realpath(parentOf(path).c_str(), nullptr), &std::free);
    // A name of "." or ".." would not name one entry of the resolved folder. "/" has an empty name
    // here and also comes back as given.
    if (!folder || name.empty() || name == "." || name == "..")
        return path;
    const std::string resolved(folder.get());
    // This avoids "//name" when the folder resolves to the root.
    return (resolved == "/" ? "" : resolved) + "/" + name;
}

bool ShredSet::OtherNamesReach(const std::string& path, const struct stat& file)
{
    // A file with a single link cannot be reached by any other name, so the set is never walked
    // for it.
    if (file.st_nlink <= 1)
        return false;
    if (!m_gathered)
        gather();
    std::vector<std::string> names;
    if (const auto found = m_names.find({file.st_dev, file.st_ino}); found != m_names.end())
        names = found->second;
    // The asked name counts even when the walk did not record it.
    const std::string own = Canonical(path);
    if (std::find(names.begin(), names.end(), own) == names.end())
        names.push_back(own);
    // Only the set's names that still lead to this very file count: those
    // the shred removed already are no longer among its links.
    nlink_t inside = 0;
    for (const std::string& name : names) {
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) == 0 && seen.st_dev == file.st_dev && seen.st_ino == file.st_ino)
            ++inside;
    }
    // For example, with st_nlink 3 and two set names still leading here, 3 > 2 gives true.
    return file.st_nlink > inside;
}

void ShredSet::gather()
{
    // This is set before walking, so a walk that finds nothing is not repeated.
    m_gathered = true;
    std::vector<std::string> roots;
    for (const std::string& item : m_items) {
        const std::string root = Canonical(item);
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    // An item inside another item of the set is walked with that one.
    for (const std::string& root : roots) {
        const bool inner = std::any_of(roots.begin(), roots.end(), [&root](const std::string& other) {
            // Adding the separator keeps "/a/bc" from counting as inside "/a/b".
            return other != root && root.compare(0, other.size() + 1, other == "/" ? "/" : other + "/") == 0;
        });
        if (!inner)
            walk(root, OneFileSystem(parentOf(root)));
    }
}

void ShredSet::walk(const std::string& path, const OneFileSystem& within)
{
    // Only what the shred itself reaches is in the set: nothing beyond the
    // item's own file system, nor below a mount on it.
    if (!within.Admits(path))
        return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        // Single-link files are not recorded, because OtherNamesReach answers for them without the
        // map.
        if (st.st_nlink > 1) {
            std::vector<std::string>& names = m_names[{st.st_dev, st.st_ino}];
            if (std::find(names.begin(), names.end(), path) == names.end())
                names.push_back(path);
        }
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    // Names are gathered first, so the folder is closed before any descent and only one folder
    // stream is open at a time. An unreadable folder adds nothing.
    std::vector<std::string> children;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                children.push_back((path == "/" ? "" : path) + "/" + name);
        }
        ::closedir(dir);
    }
    for (const std::string& child : children)
        walk(child, within);
}

} // namespace quillon
