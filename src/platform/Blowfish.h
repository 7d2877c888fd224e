// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blowfish on byte strings, deterministic (CBC with a fixed initial block,
// PKCS#7 filling), and Base64 on one line.
#include <optional>
#include <string>

namespace quillon::cipher {

// key: 4 to 56 bytes. The same input and key always give the same output.
std::string BlowfishEncrypt(const std::string& key, const std::string& data);
// Exactly the bytes given to BlowfishEncrypt; nothing when data is not
// such a cipher text under key.
std::optional<std::string> BlowfishDecrypt(const std::string& key, const std::string& data);
std::string EncodeBase64(const std::string& data);
// Nothing when text is not Base64.
std::optional<std::string> DecodeBase64(const std::string& text);

} // namespace quillon::cipher
