// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private to the platform layer: the sorted entries of folders, kept between
// calls. The program walks a folder as "for n from Count down to 1,
// TrueItem(n)", often deleting each entry; reading the folder afresh for
// every n would make that walk quadratic.
#include <functional>
#include <string>
#include <vector>

namespace quillon::detail {

// Calls use with the folder's entry names ("." and ".." left out) sorted by
// their bytes, as the folder is now; an empty list for anything but a real
// folder (a link to a folder is no folder).
void withFolderListing(const std::string& folder,
                       const std::function<void(const std::vector<std::string>&)>& use);

} // namespace quillon::detail
