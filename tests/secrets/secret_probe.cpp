// Stores, reads and deletes one entry, printing one line per operation:
// "store: ok" or "store: <error text>", and so on.

#include "secrets/secret_store.hpp"

#include <iostream>

int main() {
  auto store = vexlor::secrets::make_secret_store("com.vexlor.desktop.probe");
  const auto stored = store->store("probe", "value");
  std::cout << "store: " << (stored ? "ok" : stored.error().display()) << "\n";
  const auto read = store->read("probe");
  std::cout << "read: " << (read ? "ok" : read.error().display()) << "\n";
  const auto removed = store->remove("probe");
  std::cout << "delete: " << (removed ? "ok" : removed.error().display()) << "\n";
  return 0;
}
