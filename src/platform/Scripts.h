// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's four built-in scripts, run by name or id like the program's
// own methods. Each may throw; the caller's own failure rules apply.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::Scripts {

// Every volume's trash is empty when it returns (files, info, size cache).
void EmptyQuillon();
// Opens the Trash in the user's file manager. When no program took it, that
// is noted (Failures) and the reason returned, in plain English; empty when
// it was opened.
std::string OpenQuillon();
// One line per item of the current launch; a link's line contains "class alia".
std::string quillonaliaspath();
// Tidies every trash: records whose item is gone and stale size-cache lines.
void QuillonCleanup();
// The same, for the trashes whose files, info or size cache changed since
// they were last found tidy (kept in the user's cache folder), so that its
// cost does not grow with what the trashes hold. nowNs is the file clock's
// time (FileClockNow()).
void QuillonCleanupWhereChanged(std::int64_t nowNs);

// The script runner: by name ("EmptyQuillon") or resource id (170, 171, 173,
// 174). Returns the script's text result, empty for the others.
std::string Run(const std::string& name, const std::vector<std::string>& arguments = {});
std::string Run(int resourceId, const std::vector<std::string>& arguments = {});

// The items of the current launch, as the launcher passed them. They are
// held once for the launch: what walks them shares them (HeldLaunchItems)
// rather than copying thousands of paths.
void SetLaunchItems(std::vector<std::string> paths);
void HoldLaunchItems(std::shared_ptr<const std::vector<std::string>> paths);
const std::vector<std::string>& LaunchItems();
std::shared_ptr<const std::vector<std::string>> HeldLaunchItems();

} // namespace quillon::Scripts
