#pragma once
// Protected credential storage: entries of text kept by key in the operating
// system's secret store (on Linux the Secret Service through libsecret, under
// a schema named after the application identifier). There is no fallback to a
// plain file: without a secret service every operation fails.

#include "core/app_error.hpp"
#include "core/app_paths.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::secrets {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Creates or replaces the entry.
  virtual Status store(std::string_view key, std::string_view value) = 0;
  // The entry's value, or nothing when there is no such entry.
  virtual Result<std::optional<std::string>> read(std::string_view key) = 0;
  // Removes the entry; removing a missing entry succeeds.
  virtual Status remove(std::string_view key) = 0;
};

// The platform's store, its entries filed under `schema`, by default the
// application identifier. Keys are non-empty UTF-8 text; values are kept byte
// for byte.
std::unique_ptr<SecretStore> make_secret_store(std::string_view schema = kAppIdentifier);

}  // namespace vexlor::secrets
