// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

namespace quillon::secrets {

namespace {

// Built once on first use and shared by every call. The nullptr-named entry ends the attribute
// list, and the trailing zeros fill libsecret's reserved fields.
const SecretSchema* schema()
{
    static const SecretSchema value = {
        "org.quillon.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// The connection to the Secret Service, or nullptr when none answers.
SecretService* service()
{
    GError* error = nullptr;
    // Loads the collections so that searches and the default alias can be used. Any error is
    // dropped: callers only see nullptr. Each call hands back its own reference, which the caller
    // must unref.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (error)
        g_error_free(error);
    return s;
}

} // namespace

bool DefaultKeychainAvailable()
{
    SecretService* s = service();
    if (!s)
        return false;
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    // A missing default collection, or an error looking it up, both give false.
    const bool found = collection != nullptr;
    if (collection)
        g_object_unref(collection);
    g_object_unref(s);
    return found;
}

std::vector<GenericPasswordItem> AllItems()
{
    std::vector<GenericPasswordItem> result;
    SecretService* s = service();
    if (!s)
        return result;
    // An empty attribute table matches every item of this schema, whatever its service or account.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    GError* error = nullptr;
    // SEARCH_ALL returns every match rather than only the first. SEARCH_UNLOCK asks the service to
    // unlock locked items, which may prompt the user.
    GList* items = secret_service_search_sync(s, schema(), attributes,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // Returns a new reference to the table, hence the unref after both lookups.
        GHashTable* found = secret_item_get_attributes(item);
        const auto* serviceName = static_cast<const char*>(g_hash_table_lookup(found, "service"));
        const auto* account = static_cast<const char*>(g_hash_table_lookup(found, "account"));
        // An item lacking either attribute still appears, with an empty string in its place.
        result.push_back({serviceName ? serviceName : "", account ? account : ""});
        g_hash_table_unref(found);
    }
    // Frees the list and drops each item's reference.
    g_list_free_full(items, g_object_unref);
    g_object_unref(s);
    return result;
}

std::optional<std::string> FindGenericPassword(const std::string& serviceName, const std::string& account)
{
    GError* error = nullptr;
    // The variadic attribute pairs must end with nullptr. An error and a missing item both end as
    // nullptr here.
    gchar* password = secret_password_lookup_sync(schema(), nullptr, &error, "service", serviceName.c_str(),
                                                  "account", account.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!password)
        return std::nullopt;
    std::string text = password;
    // The secret is copied out first, then released with libsecret's own free, which wipes it.
    secret_password_free(password);
    return text;
}

bool DeleteItems(const std::string& serviceName, const std::string& account)
{
    GError* error = nullptr;
    // Whether anything was removed is ignored, so no matching item still counts as success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceName.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

bool AddGenericPassword(const std::string& serviceName, const std::string& account, const std::string& password)
{
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, serviceName.c_str(), password.c_str(),
                                   nullptr, &error, "service", serviceName.c_str(), "account", account.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return stored;
}

} // namespace quillon::secrets
