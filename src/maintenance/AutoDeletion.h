// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Automatic deletion: items that stayed in a trash longer than a set number
// of days are deleted, and a volume fuller than a set percentage has its
// whole trash emptied. Each trashed item's expiry is carried on its record in
// the trash (the record file's modification date), never on the item
// itself, so that an item restored from the trash comes back with its own
// date. App::AutoDeleteMethod runs both passes on the way out.
#include "maintenance/DiskTrashActions.h"
#include "platform/Trash.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::AutoDeletion {

// The clock the passes and the reset read; tests set one of their own. An
// empty function brings back the system clock.
void SetClock(TrashClock clock);
// The clock's time, to the millisecond.
Moment Now();

// True when the date carries an expiry stamp: its local time of day is
// 02:02:02 (hour, minute and second run together read "222").
bool IsStamped(Moment date);
// The stamp an item first seen at now gets: the calendar day days later, at
// 02:02:02 local time (the day after, where a clock change skips that time).
// Days below 0 count as 0, above 24855 as 24855.
Moment StampFor(Moment now, std::int32_t days);

// The age pass over every trash: each direct child of a trash's files folder
// is judged by its record's date (by its own date when it has no record);
// a record without a stamp gets one. An item whose stamp lies in the past, or
// every item when days is 0, is deleted with its record, never crossing into
// another file system. An item that vanishes meanwhile is skipped; one that
// could not be deleted, or whose record could not be stamped, stays and is
// noted (Failures::Note).
void AgePass(std::int32_t days);

// Whole percent of the volume's space in use (the fraction dropped); none
// when its sizes cannot be read or it reports a size of 0.
std::optional<int> UsedPercent(const FolderItem& volume);
// Every volume whose used percentage is at least fullPercent (and from 0 to
// 100) has its whole trash emptied through trashes.DeleteDiskTrash, and the
// records of the items that went are removed. A trash is never created for it.
void FullnessPass(std::int32_t fullPercent, DiskTrashActions& trashes);

// Gives every record in every trash the current date and time, so that the
// next pass stamps each item afresh. A record that could not be reset is
// noted (Failures::Note).
void ResetTrashDates();

} // namespace quillon::AutoDeletion
