// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's keychain: generic-password items of the Secret Service (GNOME
// Keyring, KWallet), each an item with a service and an account attribute
// under this program's own schema, the password as its secret text.
#include <optional>
#include <string>
#include <vector>

namespace quillon::secrets {

struct GenericPasswordItem {
    std::string service;
    std::string account;
};

// Whether a Secret Service answers and has a default collection to store in.
bool DefaultKeychainAvailable();
// Every item of the schema in every collection, in the service's order;
// empty when there is no Secret Service.
std::vector<GenericPasswordItem> AllItems();
// The password of the item with exactly this service and account; nothing
// when there is none or the service fails.
std::optional<std::string> FindGenericPassword(const std::string& service, const std::string& account);
// Removes every item with exactly this service and account; false when the
// service failed (no item is no failure).
bool DeleteItems(const std::string& service, const std::string& account);
// Stores a new item in the default collection; false when that failed.
bool AddGenericPassword(const std::string& service, const std::string& account, const std::string& password);

} // namespace quillon::secrets
