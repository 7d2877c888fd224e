// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform layer's own error: an errno turned into a value at the system
// call, with the path it concerns. Callers above the layer decide whether a
// failure ends the program, is swallowed, or becomes a message.
#include <stdexcept>
#include <string>

namespace quillon {

struct Status {
    int error = 0;          // errno value; 0 is success
    std::string path;       // the path the failure concerns, may be empty

    static Status ok() { return {}; }
    // Captures the current errno for path.
    static Status fromErrno(std::string path);
    static Status failure(int error, std::string path) { return {error, std::move(path)}; }

    bool isOk() const { return error == 0; }
    explicit operator bool() const { return error == 0; }
    // "path: strerror" in English.
    std::string message() const;
    // The system's reason alone ("Permission denied"); empty on success.
    std::string reason() const;
    // Throws PlatformError when this is a failure.
    void throwIfFailed() const;
};

class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(Status status);
    const Status& status() const { return m_status; }

private:
    Status m_status;
};

} // namespace quillon
