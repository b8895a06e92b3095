// The system keychain on Linux: the Secret Service over D-Bus, through libsecret.
//
// What the service does, measured: without a session bus the calls fail with G_IO_ERROR within
// milliseconds; a bus without the service gives G_DBUS_ERROR_SERVICE_UNKNOWN; a service that does
// not answer times out. All of these mean "no keychain". A locked collection is the trap: a plain
// lookup then answers "nothing" without an error although the item is stored, and a plain clear
// answers FALSE while the item stays. So items are searched (never unlocked: an unlock would show
// a prompt) and their locked flag is checked: a locked item is not "no entry".
#include <kq_core/text.h>
#include <kq_desktop_client/secret.h>

#ifdef KQ_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace kq_desktop_client::secret {

using kq_core::Err;
using kq_core::Result;

#ifdef KQ_HAVE_LIBSECRET

namespace {

// With SECRET_SCHEMA_NONE the schema name is matched along with the attributes, so changing the
// name would hide the items already stored. The entry with a null name ends the attribute list.
const SecretSchema kSchema = {"app.hourvane.menubar.DeviceToken",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Owners for the GLib objects of one call.
struct Unref {
  // unique_ptr does not run its deleter on null, so a call that failed and returned nothing needs
  // no special case.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Frees the list nodes and also drops the reference each node holds on its item.
struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Takes over the error: the message is copied first, then the error is freed, so the caller must
// not use the pointer again. A null error is allowed and gives a generic text.
SecretError unavailable(GError* error) {
  SecretError out{Failure::Unavailable, error && error->message ? error->message : "unknown error"};
  if (error) g_error_free(error);
  return out;
}

// Holds no state of its own: each operation checks its attributes, asks for the service and
// releases what it got before it returns. Unavailable stands for a keychain that cannot be used
// just now, NoEntry for a search that worked and found nothing.
class SecretServiceBackend final : public SecretBackend {
 public:
  Result<std::string, SecretError> read(std::string_view service,
                                        std::string_view account) override {
    // The search has to load the secrets too, or secret_item_get_secret below would have nothing
    // to return.
    KQ_TRY(auto found, search(service, account, SECRET_SEARCH_LOAD_SECRETS));
    if (!found.list) return Err(SecretError{Failure::NoEntry, "no such keychain item"});
    // With two matches nothing tells which password is the current one, so the read fails instead
    // of picking one.
    if (found.list->next) return Err(SecretError{Failure::Error, "several keychain items match"});
    auto* item = SECRET_ITEM(found.list->data);
    // Checked before the secret is fetched, so that a locked item is reported as such and not as a
    // failed load.
    if (secret_item_get_locked(item)) {
      return Err(SecretError{Failure::Unavailable, "the keyring is locked"});
    }
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return Err(SecretError{Failure::Unavailable, "the secret could not be loaded"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Copied by length, not up to the first zero byte, so a password that contains one is kept
    // whole. The bytes belong to value, and the copy outlives it.
    std::string password(bytes ? bytes : "", bytes ? length : 0);
    if (!kq_core::text::is_valid_utf8(password)) {
      return Err(SecretError{Failure::Error, "the stored password is not valid UTF-8"});
    }
    return password;
  }

  // Stores the password in the default keyring, which must exist and be unlocked; otherwise the
  // answer is Unavailable and nothing is written.
  Result<void, SecretError> write(std::string_view service, std::string_view account,
                                  std::string_view password) override {
    KQ_TRY_VOID(check_attributes(service, account));
    KQ_TRY(auto connection, connect());
    GError* error = nullptr;
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return Err(unavailable(error));
    // libsecret returns null without an error when no collection has the default alias, so this
    // needs a test of its own.
    if (!collection) return Err(SecretError{Failure::Unavailable, "no default keyring"});
    if (secret_collection_get_locked(collection.get())) {
      return Err(SecretError{Failure::Unavailable, "the keyring is locked"});
    }
    std::string service_text(service);
    std::string account_text(account);
    // secret_attributes_build takes zero-terminated strings and a null at the end of the list. A
    // string_view promises no terminator, hence the two copies above.
    std::unique_ptr<GHashTable, HashUnref> attributes(secret_attributes_build(
        &kSchema, "service", service_text.c_str(), "account", account_text.c_str(), nullptr));
    // The length is passed explicitly, so the password needs no terminator; libsecret makes its
    // own copy.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    std::string label = service_text + ": " + account_text;
    // REPLACE overwrites an item with the same attributes. Without it a second write would add a
    // duplicate, and read refuses to choose between two items.
    Owned<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attributes.get(),
                                                   label.c_str(), value.get(),
                                                   SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (error) return Err(unavailable(error));
    return {};
  }

  // Deletes every match, not just the first. It stops at the first item that is locked or cannot
  // be deleted, and the items deleted before that stay deleted: an error does not mean that
  // nothing changed.
  Result<void, SecretError> remove(std::string_view service, std::string_view account) override {
    KQ_TRY(auto found, search(service, account, SECRET_SEARCH_NONE));
    if (!found.list) return Err(SecretError{Failure::NoEntry, "no such keychain item"});
    for (GList* node = found.list.get(); node; node = node->next) {
      auto* item = SECRET_ITEM(node->data);
      // Deleting a locked item would ask for an unlock; leaving it stored is no success.
      if (secret_item_get_locked(item)) {
        return Err(SecretError{Failure::Error, "the keyring is locked; the item was not removed"});
      }
      GError* error = nullptr;
      if (!secret_item_delete_sync(item, nullptr, &error)) {
        // unavailable is used here for its message and for freeing the error; the kind is then set
        // to Error, because the service did answer the search and the item may still be stored.
        SecretError failure = unavailable(error);
        return Err(SecretError{Failure::Error, failure.description});
      }
    }
    return {};
  }

 private:
  // Members are destroyed in reverse order, so the items are released before the connection they
  // came through.
  struct Found {
    Owned<SecretService> connection;
    std::unique_ptr<GList, ListFree> list;
  };

  // Refuses text that the C strings passed to libsecret could not carry faithfully: an account of
  // "ab", a zero byte and "cd" would be looked up as plain "ab" and could hit another item.
  static Result<void, SecretError> check_attributes(std::string_view service,
                                                    std::string_view account) {
    if (!kq_core::text::is_valid_utf8(service) || !kq_core::text::is_valid_utf8(account) ||
        service.find('\0') != std::string_view::npos ||
        account.find('\0') != std::string_view::npos) {
      return Err(SecretError{Failure::Error, "the keychain account is not valid text"});
    }
    return {};
  }

  // Opening the session here, which the transfer of secrets needs, makes a missing or silent
  // service show up before any search or write.
  static Result<Owned<SecretService>, SecretError> connect() {
    GError* error = nullptr;
    Owned<SecretService> connection(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (error) return Err(unavailable(error));
    if (!connection) return Err(SecretError{Failure::Unavailable, "no secret service"});
    return connection;
  }

  // Shared by read and remove. SECRET_SEARCH_ALL asks for every match instead of the first one,
  // which is what lets read notice duplicates and remove clear them. An empty list is a success
  // here; the callers turn it into NoEntry.
  static Result<Found, SecretError> search(std::string_view service, std::string_view account,
                                           SecretSearchFlags load) {
    KQ_TRY_VOID(check_attributes(service, account));
    KQ_TRY(auto connection, connect());
    std::string service_text(service);
    std::string account_text(account);
    std::unique_ptr<GHashTable, HashUnref> attributes(secret_attributes_build(
        &kSchema, "service", service_text.c_str(), "account", account_text.c_str(), nullptr));
    GError* error = nullptr;
    GList* list = secret_service_search_sync(
        connection.get(), &kSchema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | load), nullptr, &error);
    if (error) {
      // Found has not taken the list over yet, so it must be freed by hand on this path.
      if (list) g_list_free_full(list, g_object_unref);
      return Err(unavailable(error));
    }
    return Found{std::move(connection), std::unique_ptr<GList, ListFree>(list)};
  }
};

}  // namespace

namespace detail {
std::shared_ptr<SecretBackend> make_system_backend() {
  return std::make_shared<SecretServiceBackend>();
}
}  // namespace detail

bool has_secret_service_support() {
  return true;
}

#else  // without libsecret

namespace {

// Answers Unavailable, not NoEntry, so that a caller can tell a build without a keychain from a
// keychain that holds no item.
class UnavailableBackend final : public SecretBackend {
 public:
  Result<std::string, SecretError> read(std::string_view, std::string_view) override {
    return Err(failure());
  }
  Result<void, SecretError> write(std::string_view, std::string_view, std::string_view) override {
    return Err(failure());
  }
  Result<void, SecretError> remove(std::string_view, std::string_view) override {
    return Err(failure());
  }

 private:
  static SecretError failure() {
    return {Failure::Unavailable, "built without Secret Service support"};
  }
};

}  // namespace

namespace detail {
std::shared_ptr<SecretBackend> make_system_backend() {
  return std::make_shared<UnavailableBackend>();
}
}  // namespace detail

bool has_secret_service_support() {
  return false;
}

#endif

}  // namespace kq_desktop_client::secret
