// The Secret Service through libsecret: one item per entry in the default collection, found by the
// attributes service and user under our own schema.
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include "platform/linux/glib.h"
#include "velmora/base/text.h"

namespace velmora::platform {

namespace {

using glib::error_out;
using glib::error_text;
using glib::GErrorPtr;
using glib::GHashTablePtr;
using glib::GObjectListPtr;
using glib::GRef;
using SecretValuePtr = Owned<SecretValue, secret_value_unref>;

constexpr const char* kSchemaName = "org.velmora.Lanceur.Credential";
constexpr const char* kContentType = "text/plain";

CredentialError failed(std::string description) {
  return {CredentialFault::Failed, std::move(description)};
}

}  // namespace

struct CredentialStore::Impl {
  std::string label;
  SecretSchema schema{};
};

struct CredentialEntry::Impl {
  std::shared_ptr<const CredentialStore::Impl> store;
  GRef<SecretService> service;
  std::string service_name;
  std::string user;

  // Borrows the strings of this Impl; valid while it lives.
  [[nodiscard]] GHashTablePtr attributes() const {
    GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service_name.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    return table;
  }

  // The matching items; Missing when there are none.
  [[nodiscard]] Result<GObjectListPtr, CredentialError> search(SecretSearchFlags flags) const;
};

CredentialStore::CredentialStore(CredentialStoreOptions options) {
  auto impl = std::make_shared<Impl>();
  impl->label = std::move(options.label);
  impl->schema.name = kSchemaName;
  impl->schema.flags = SECRET_SCHEMA_NONE;
  impl->schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  impl->schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  impl_ = std::move(impl);
}

Result<CredentialEntry, CredentialError> CredentialStore::open(std::string_view service,
                                                               std::string_view user) const {
  // The session bus's shared connection stays closed once the bus has gone (the window holds it so
  // as to outlive the bus): libsecret would still build its proxies on it, each refused with a
  // GLib critical. The store is then out of reach, as when there was no bus.
  GErrorPtr error;
  const auto bus =
      GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error_out(error)));
  if (!bus) {
    return fail(failed(error_text(error, "bus de session injoignable")));
  }
  if (g_dbus_connection_is_closed(bus.get()) != FALSE) {
    return fail(failed("bus de session fermé"));
  }
  // Opening the transfer session is the first call that needs the store itself: a bus without a
  // Secret Service, or one that cannot be activated, fails here rather than in each operation.
  auto secret_service = GRef<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error_out(error)));
  if (!secret_service) {
    return fail(failed(error_text(error, "service des secrets injoignable")));
  }
  auto entry = std::make_shared<CredentialEntry::Impl>();
  entry->store = impl_;
  entry->service = std::move(secret_service);
  entry->service_name = std::string(service);
  entry->user = std::string(user);
  return CredentialEntry(std::move(entry));
}

// libsecret's lookup and clear report an item they could not unlock as no item at all; searching
// ourselves keeps "missing" apart from "there, but locked".
Result<GObjectListPtr, CredentialError> CredentialEntry::Impl::search(SecretSearchFlags flags) const {
  const GHashTablePtr table = attributes();
  GErrorPtr error;
  GObjectListPtr items(secret_service_search_sync(service.get(), &store->schema, table.get(), flags, nullptr,
                                                  error_out(error)));
  if (error) {
    return fail(failed(error_text(error, "recherche du secret impossible")));
  }
  if (!items) {
    return fail(CredentialError{CredentialFault::Missing, "aucun secret enregistré"});
  }
  return items;
}

Result<SecretText, CredentialError> CredentialEntry::read() const {
  auto items =
      impl_->search(static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
  if (!items) {
    return fail(std::move(items.error()));
  }
  auto* item = static_cast<SecretItem*>(items->get()->data);
  if (secret_item_get_locked(item)) {
    return fail(failed("trousseau verrouillé"));
  }
  const SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    return fail(failed("secret illisible"));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  SecretText secret(std::string_view(bytes, length));
  if (!text::is_valid_utf8(secret.view())) {
    return fail(failed("secret enregistré qui n'est pas du texte UTF-8"));
  }
  return secret;
}

Result<void, CredentialError> CredentialEntry::write(const SecretText& secret) const {
  const GHashTablePtr attributes = impl_->attributes();
  // libsecret copies the secret into its own memory, which it wipes when the value is freed.
  const SecretValuePtr value(secret_value_new(secret.empty() ? "" : secret.data(),
                                              static_cast<gssize>(secret.size()), kContentType));
  GErrorPtr error;
  // An item with the same attributes in the collection is replaced, not duplicated.
  const gboolean stored = secret_service_store_sync(
      impl_->service.get(), &impl_->store->schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
      impl_->store->label.c_str(), value.get(), nullptr, error_out(error));
  if (!stored) {
    return fail(failed(error_text(error, "écriture du secret impossible")));
  }
  return {};
}

Result<void, CredentialError> CredentialEntry::remove() const {
  auto items = impl_->search(SECRET_SEARCH_ALL);
  if (!items) {
    return fail(std::move(items.error()));
  }
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    GErrorPtr error;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, error_out(error))) {
      return fail(failed(error_text(error, "suppression du secret impossible")));
    }
  }
  return {};
}

}  // namespace velmora::platform
