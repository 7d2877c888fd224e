// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What this launch could not do as the user asked. Every item that was not
// trashed, deleted, shredded or wiped as asked is noted here once: the note
// goes to the system log at once, and the program then ends with a non-zero
// exit status, so scripts and tests can tell. Telling the user stays with
// the handler that knows the words for it.
#include <cstddef>
#include <string>
#include <vector>

namespace quillon::Failures {

// Notes that the item at path was not handled as asked, and why (plain
// English, e.g. "Permission denied").
void Note(const std::string& path, const std::string& reason);
// Note, unless this launch noted the same path with the same reason already
// (a fact that every road of a launch meets, such as a trash folder that
// cannot be read, is told once). True when it was noted now.
bool NoteOnce(const std::string& path, const std::string& reason);
// Notes the exception being handled (call it inside a catch block only) as
// what stopped the work named what, with the exception's own message.
void NoteException(const std::string& what);
// Called inside a catch: the reason the exception being handled gives,
// "stopped by an unexpected error (WHAT)".
std::string ExceptionReason();
// The notes of this launch so far, "path: reason" each, in order.
const std::vector<std::string>& Notes();
bool Any();
// One note, as it was given.
struct Entry {
    std::string path;
    std::string reason;
};
// The notes made since there were mark of them (Notes().size() taken
// before an action), in order.
std::vector<Entry> Since(std::size_t mark);
// 0 when every item was handled as asked, else 1.
int ExitStatus();
// Forgets every note (for tests).
void Clear();

} // namespace quillon::Failures
