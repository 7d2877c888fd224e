// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/TrashStatistics.h"

#include "platform/DiskUsage.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Trash.h"
#include "settings/PreferencesItem.h"

#include <charconv>
#include <string>
#include <vector>

namespace quillon {
namespace TrashStatistics {

std::vector<FolderItem> TrashFoldersOf(const FolderItem& volume)
{
    std::vector<FolderItem> folders;
    if (volume.IsNone())
        return folders;
    for (const TrashDirectory& trash : TrashDirectoriesOn(volume))
        if (trash.files.Directory())
            folders.push_back(trash.files);
    return folders;
}

int ItemCount(const std::vector<FolderItem>& trashFolders)
{
    int count = 0;
    for (const FolderItem& folder : trashFolders)
        count += folder.Count();
    return count;
}

double DuSize(const FolderItem& folder)
{
    if (folder.IsNone())
        return 0;
    // -s: subfolders are not listed, so a trashed folder whose name holds
    // "total" cannot be taken for the total line; -x: a disk mounted inside
    // the Trash is not this volume's Trash. du's complaints about unreadable
    // folders go nowhere, so its total is still the last line.
    Shell shell;
    shell.Execute("/usr/bin/du -skxc " + folder.ShellPath() + " 2>/dev/null | tail -n 1");
    return LeadingNumber(shell.Result) * 1024.0;
}

std::string SizeText(double bytes)
{
    // The same digits whatever the user's locale: a point, and no
    // thousands separators.
    const auto number = [](double value, int decimals) {
        char digits[64];
        const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        return std::string(digits, written.ptr);
    };
    std::string text = number(bytes, 0) + " Bytes";
    if (bytes > 10000.0)
        text = number(bytes / 1024.0, 1) + " KiloBytes";
    if (bytes > 10000000.0)
        text = number(bytes / 1048576.0, 1) + " MegaBytes";
    if (bytes > 10000000000.0)
        text = number(bytes / 1073741824.0, 1) + " GigaBytes";
    return text;
}

std::string CountText(int count) { return std::to_string(count) + " Items"; }

} // namespace TrashStatistics

namespace {

double folderSize(const FolderItem& item, dev_t device)
{
    if (item.IsNone())
        return 0;
    if (!item.Directory())
        return static_cast<double>(PhysicalLength(item));
    // A disk mounted inside a Trash folder is not part of it.
    if (item.MacVRefNum() != device)
        return 0;
    // From the last child to the first, as TrueItem numbers them, from one
    // listing of the folder.
    const std::vector<FolderItem> children = item.Children();
    double total = 0;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        total += folderSize(*child, device);
        sys::DoEvents();
    }
    return total;
}

} // namespace

double TrashStatistics::WalkedSize(const FolderItem& item)
{
    if (item.IsNone())
        return 0;
    return folderSize(item, item.MacVRefNum());
}

} // namespace quillon
