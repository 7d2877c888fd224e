#pragma once
// Automatic deletion's dates: each trashed item's expiry is carried on its
// record in the trash, never on the item itself.
namespace quillon::AutoDeletion {

// Gives every record in every trash the current date and time, so that the
// next pass stamps each item afresh.
void ResetTrashDates();

} // namespace quillon::AutoDeletion
