// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quillon {
namespace {

// Takes the first non-empty answer of three: $HOME, then the user database entry for the real user
// id, then "/". An empty $HOME counts as unset, so the result is never empty.
std::string homePath()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
        return user->pw_dir;
    return "/";
}

// The XDG rules: a variable that does not hold an absolute path is ignored.
FolderItem xdgFolder(const char* variable, const char* belowHome)
{
    // A relative value such as "cache" is ignored, and the folder under home is used instead.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return FolderItem(value);
    std::string home = homePath();
    // homePath never returns an empty string, so back() is safe here; a home of "/" gives
    // "/.config" and not "//.config".
    if (home.back() != '/')
        home += '/';
    return FolderItem(home + belowHome);
}

} // namespace

FolderItem HomeFolder()
{
    return FolderItem(homePath());
}

FolderItem DataHomeFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

FolderItem ConfigHomeFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

FolderItem CacheHomeFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

} // namespace quillon
