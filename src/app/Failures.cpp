/*
 * Keeps one process-wide list of failure lines, each a path with an optional reason, and logs each
 * line as it is noted; the exit status is 1 while any line is listed, until Clear empties the
 * list.
 */
#include "app/Failures.h"

#include "platform/System.h"

namespace quillon::Failures {
namespace {

std::vector<std::string>& notes()
{
    static std::vector<std::string> list;
    return list;
}

} // namespace

void Note(const std::string& path, const std::string& reason)
{
    std::string line = path;
    if (!reason.empty())
        line += ": " + reason;
    notes().push_back(line);
    sys::LogFailure("not handled as asked: " + line);
}

const std::vector<std::string>& Notes() { return notes(); }

bool Any() { return !notes().empty(); }

int ExitStatus() { return Any() ? 1 : 0; }

void Clear() { notes().clear(); }

} // namespace quillon::Failures
