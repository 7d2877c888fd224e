#include "platform/Status.h"

#include <cerrno>
#include <cstring>

namespace quillon {

Status Status::fromErrno(std::string path)
{
    return {errno, std::move(path)};
}

std::string Status::message() const
{
    if (error == 0)
        return {};
    const std::string reason = std::strerror(error);
    return path.empty() ? reason : path + ": " + reason;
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
