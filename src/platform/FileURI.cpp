// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileURI.h"

#include <glib.h>

namespace quillon {

std::optional<std::string> LocalPathOfFileURI(const std::string& uri)
{
    // GLib refuses other schemes, "%00" and an escaped "/" itself; it takes
    // "file://localhost/..." and hands the host name back.
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    std::optional<std::string> local;
    const bool thisHost = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    if (path && thisHost && path[0] == '/')
        local = std::string(path);
    g_free(path);
    g_free(host);
    return local;
}

std::string PercentEncodedPath(const std::string& path)
{
    gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string encoded(escaped);
    g_free(escaped);
    return encoded;
}

std::optional<std::string> PercentDecoded(const std::string& text)
{
    gchar* bytes = g_uri_unescape_string(text.c_str(), nullptr);
    if (!bytes)
        return std::nullopt;
    std::string decoded(bytes);
    g_free(bytes);
    return decoded;
}

} // namespace quillon
