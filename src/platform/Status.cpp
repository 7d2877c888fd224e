// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Status.h"

#include <cerrno>
#include <cstring>

namespace quillon {

Status Status::fromErrno(std::string path)
{
    // Reads errno at the moment of the call, so it belongs right after the failing system call,
    // before anything else can set errno.
    return {errno, std::move(path)};
}

std::string Status::reason() const
{
    return error == 0 ? std::string() : std::string(std::strerror(error));
}

std::string Status::message() const
{
    if (error == 0)
        return {};
    // A failure without a path gives the reason alone, such as "Permission denied".
    return path.empty() ? reason() : path + ": " + reason();
}

void Status::throwIfFailed() const
{
    if (error != 0)
        throw PlatformError(*this);
}

PlatformError::PlatformError(Status status)
    : std::runtime_error(status.message()), m_status(std::move(status))
{
}

} // namespace quillon
