// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Failures.h"

#include "platform/System.h"

#include <exception>

namespace quillon::Failures {
namespace {

// The two lists grow and clear together, so Since can index entries with a count taken from
// Notes().size().
std::vector<std::string>& notes()
{
    static std::vector<std::string> list;
    return list;
}

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

} // namespace

void Note(const std::string& path, const std::string& reason)
{
    std::string line = path;
    if (!reason.empty())
        line += ": " + reason;
    notes().push_back(line);
    entries().push_back({path, reason});
    sys::LogFailure("not handled as asked: " + line);
}

// A match needs both path and reason to be equal: the same path with another reason is noted
// again.
bool NoteOnce(const std::string& path, const std::string& reason)
{
    for (const Entry& entry : entries()) {
        if (entry.path == path && entry.reason == reason)
            return false;
    }
    Note(path, reason);
    return true;
}

std::string ExceptionReason()
{
    std::string reason = "stopped by an unexpected error";
    try {
        // The rethrow picks up the exception the enclosing catch is handling; with none active, a
        // bare throw calls std::terminate.
        throw;
    } catch (const std::exception& error) {
        reason += std::string(" (") + error.what() + ")";
    } catch (...) {
        reason += " of an unknown kind";
    }
    return reason;
}

void NoteException(const std::string& what) { Note(what, ExceptionReason()); }

const std::vector<std::string>& Notes() { return notes(); }

bool Any() { return !notes().empty(); }

int ExitStatus() { return Any() ? 1 : 0; }

std::vector<Entry> Since(std::size_t mark)
{
    const std::vector<Entry>& all = entries();
    // A mark at or past the end gives nothing; with three entries and mark 1, the last two come
    // back.
    if (mark >= all.size())
        return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
}

void Clear()
{
    notes().clear();
    entries().clear();
}

} // namespace quillon::Failures
