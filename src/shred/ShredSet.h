// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names one shred removes: the items the user named, each with all it
// holds on its own file system. A file's data is overwritten only when every
// name that reaches it (its hard links) is one of these; a link outside
// would otherwise be left pointing at overwritten data nobody asked to lose.
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quillon {

class ShredSet {
public:
    // The items of one shred, as the paths given (never followed when links).
    explicit ShredSet(std::vector<std::string> items);

    // True when a name outside the set still reaches the data of the file
    // at path (file is what that name leads to, the link itself): the file
    // has more hard links than the set's names that still lead to it. The
    // set is walked the first time a file with more than one name is asked
    // about; a file with one name is its own.
    bool OtherNamesReach(const std::string& path, const struct stat& file);

    // The path with its folder's links resolved and its own name kept, the
    // form the set's names are kept in (the path as given when the folder is gone).
    static std::string Canonical(const std::string& path);

private:
    void gather();
    void walk(const std::string& path, const class OneFileSystem& within);

    std::vector<std::string> m_items;
    bool m_gathered = false;
    // Every name in the set of each file with more than one name.
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> m_names;
};

} // namespace quillon
