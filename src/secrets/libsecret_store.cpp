// The Secret Service backend (gnome-keyring, KeePassXC, …) over libsecret.
// Entries are filed under a schema named after the application identifier
// with one attribute, "key", in the default collection, so they persist
// across sessions.

#include "secrets/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace vexlor::secrets {
namespace {

constexpr const char* kKeyAttribute = "key";

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// Whether the failure means that no secret service answered at all (no
// session bus, or a bus on which nobody provides the service).
bool service_missing(const GError* e) {
  if (e->domain == G_DBUS_ERROR) {
    return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || e->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           e->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || e->code == G_DBUS_ERROR_NO_SERVER ||
           e->code == G_DBUS_ERROR_FILE_NOT_FOUND || e->code == G_DBUS_ERROR_DISCONNECTED;
  }
  // Connecting to the session bus itself failed (no address, dead socket).
  return e->domain == G_IO_ERROR;
}

AppError failure(std::string_view operation, const GError* e) {
  if (service_missing(e)) {
    return AppError::message("protected storage is unavailable: no secret service is running (" +
                             std::string(e->message) + ")");
  }
  return AppError::message("protected storage: cannot " + std::string(operation) + " the entry: " + e->message);
}

Status check_key(std::string_view key) {
  if (key.empty()) return fail(AppError::message("protected storage: the key must not be empty"));
  if (g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr) == FALSE ||
      key.find('\0') != std::string_view::npos) {
    return fail(AppError::message("protected storage: the key must be UTF-8 text"));
  }
  return ok();
}

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string_view schema_name) : schema_name_(schema_name) {
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {nullptr, static_cast<SecretSchemaAttributeType>(0)};
  }

  Status store(std::string_view key, std::string_view value) override {
    if (auto st = check_key(key); !st) return st;
    const std::string k(key);
    const std::string label = "Vexlor: " + k;
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* raw = nullptr;
    secret_password_store_binary_sync(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw,
                                      kKeyAttribute, k.c_str(), nullptr);
    if (ErrorPtr e{raw}) return fail(failure("store", e.get()));
    return ok();
  }

  Result<std::optional<std::string>> read(std::string_view key) override {
    if (auto st = check_key(key); !st) return fail(st.error());
    const std::string k(key);
    GError* raw = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(&schema_, nullptr, &raw, kKeyAttribute, k.c_str(), nullptr));
    if (ErrorPtr e{raw}) return fail(failure("read", e.get()));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(data, length));
  }

  Status remove(std::string_view key) override {
    if (auto st = check_key(key); !st) return st;
    const std::string k(key);
    GError* raw = nullptr;
    // FALSE without an error only says that there was nothing to remove.
    secret_password_clear_sync(&schema_, nullptr, &raw, kKeyAttribute, k.c_str(), nullptr);
    if (ErrorPtr e{raw}) return fail(failure("delete", e.get()));
    return ok();
  }

 private:
  std::string schema_name_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store(std::string_view schema) {
  return std::make_unique<LibsecretStore>(schema);
}

}  // namespace vexlor::secrets
