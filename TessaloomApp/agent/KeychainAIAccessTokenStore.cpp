/*
 * Reads, stores and deletes one secret string in the user's keyring through libsecret's
 * synchronous calls. Each public operation opens its own SecretServiceSession, and one that can't
 * be opened ends the operation with none, false or no action. Reading, deleting and creating all
 * build their attributes with itemAttributes and tokenSchema, so they address the same items.
 * Storing first deletes the unlocked matches and then creates a new item. The unique_ptr deleters
 * release the GLib objects on every return path.
 */
#include "TessaloomApp/agent/KeychainAIAccessTokenStore.h"

#include <cstring>
#include <memory>

#include <libsecret/secret.h>

#include "platform/text/Utf16.h"

namespace tessaloom::agent {
namespace {

constexpr const char* kItemLabel = "Tessaloom local AI access";

// A unique_ptr runs its deleter just for a non-null pointer, so none of these release functions is
// handed a null.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// The search result owns its items as well as its nodes, so both are released here. An item
// pointer taken from the list must not outlive it.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// One item a service: the schema's name is matched too, so that items of other programs
// with the same attributes are left alone.
const SecretSchema& tokenSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    // libsecret reads attributes up to the first entry without a name, so the zeroed entry after
    // "account" ends the list.
    std::memset(&s, 0, sizeof s);
    s.name = "com.tessaloom.AIAccessToken";
    // With this flag the name takes part in matching; SECRET_SCHEMA_DONT_MATCH_NAME would leave it
    // out.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

std::unique_ptr<GHashTable, HashTableUnref> itemAttributes(const std::string& service) {
  // The constant is a string_view, which doesn't promise a terminating NUL, so a std::string
  // supplies the C string. The null at the end of the call below closes the variable argument
  // list.
  const std::string account(kAIAccessKeychainAccount);
  return std::unique_ptr<GHashTable, HashTableUnref>(
      secret_attributes_build(&tokenSchema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// A Secret Service proxy of our own (not the process-wide shared one) for one operation,
// with its session opened. It never makes the process exit when the bus goes away.
class SecretServiceSession {
 public:
  static std::unique_ptr<SecretServiceSession> open() {
    GError* rawError = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (!service) return nullptr;
    // GIO's shared bus connections end the process on disconnect by default. The connection
    // belongs to the whole process, so this setting outlives the session object.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
    return std::unique_ptr<SecretServiceSession>(new SecretServiceSession(std::move(service)));
  }

  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  SecretService* service() const { return service_.get(); }

  // Every item with the token's attributes, locked ones included (a locked item comes
  // without its secret). Nothing is unlocked.
  std::unique_ptr<GList, ItemListFree> search(const std::string& serviceName, SecretSearchFlags flags) const {
    const auto attributes = itemAttributes(serviceName);
    GError* rawError = nullptr;
    // Without SECRET_SEARCH_ALL libsecret would return one match at most. A failed search gives a
    // null list, which callers loop over zero times.
    GList* items =
        secret_service_search_sync(service_.get(), &tokenSchema(), attributes.get(),
                                   static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &rawError);
    std::unique_ptr<GError, ErrorFree> error(rawError);
    return std::unique_ptr<GList, ItemListFree>(items);
  }

  void deleteUnlockedItems(const std::string& serviceName) const {
    const auto items = search(serviceName, SECRET_SEARCH_NONE);
    for (GList* entry = items.get(); entry; entry = entry->next) {
      auto* item = static_cast<SecretItem*>(entry->data);
      if (secret_item_get_locked(item)) continue;
      GError* rawError = nullptr;
      // A failed deletion is dropped along with its error, and the loop goes on to the next item.
      secret_item_delete_sync(item, nullptr, &rawError);
      std::unique_ptr<GError, ErrorFree> error(rawError);
    }
  }

 private:
  explicit SecretServiceSession(GObjectPtr<SecretService> service) : service_(std::move(service)) {}

  GObjectPtr<SecretService> service_;
};

}  // namespace

std::optional<std::string> KeychainAIAccessTokenStore::readToken() const {
  const auto session = SecretServiceSession::open();
  if (!session) return std::nullopt;
  const auto items = session->search(service, SECRET_SEARCH_LOAD_SECRETS);
  // The first unlocked item that has a secret decides the answer: if its bytes aren't valid UTF-8
  // the result is none, and later matches aren't tried.
  for (GList* entry = items.get(); entry; entry = entry->next) {
    auto* item = static_cast<SecretItem*>(entry->data);
    if (secret_item_get_locked(item)) continue;
    const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes) continue;
    std::string token(bytes, length);
    if (!text::isValidUtf8(token)) return std::nullopt;
    return token;
  }
  return std::nullopt;
}

bool KeychainAIAccessTokenStore::storeToken(const std::string& token) {
  const auto session = SecretServiceSession::open();
  if (!session) return false;
  // The search spans all collections, while the replace flag below acts within the default one, so
  // matches elsewhere have to be removed here.
  session->deleteUnlockedItems(service);

  // Only into the default collection, and only while it is unlocked: unlocking would ask
  // the owner for the keyring's password.
  GError* rawError = nullptr;
  const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      session->service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
  std::unique_ptr<GError, ErrorFree> error(rawError);
  if (!collection || secret_collection_get_locked(collection.get())) return false;

  const auto attributes = itemAttributes(service);
  const std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  // GLib requires the error pointer to be null on entry. The earlier error is already owned by the
  // smart pointer, which frees it at the reset below.
  rawError = nullptr;
  const GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &tokenSchema(), attributes.get(),
                                                            kItemLabel, value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                            nullptr, &rawError));
  error.reset(rawError);
  return item != nullptr;
}

void KeychainAIAccessTokenStore::deleteToken() {
  const auto session = SecretServiceSession::open();
  if (!session) return;
  session->deleteUnlockedItems(service);
}

}  // namespace tessaloom::agent
