// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// file:// URIs as file managers and launchers hand them over.
#include <optional>
#include <string>

namespace quillon {

// The local path a "file://" URI names, percent-escapes decoded to bytes (so
// a name that is not valid UTF-8 comes back as it is on disk). None for any
// other scheme, a URI of another host, an escaped NUL or "/", or a path that
// is not absolute.
std::optional<std::string> LocalPathOfFileURI(const std::string& uri);

// A path with every byte but letters, digits, "-._~" and "/" written as
// %XX, as trash records and the trash's own files spell paths and names.
std::string PercentEncodedPath(const std::string& path);
// The bytes a percent-encoded text stands for; none when an escape is not
// two hexadecimal digits or stands for NUL.
std::optional<std::string> PercentDecoded(const std::string& text);

} // namespace quillon
