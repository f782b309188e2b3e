#pragma once
// The embedded front end: every file of the built front-end folder, Brotli
// compressed at build time by tools/asset_packer and linked into the program.
// Read-only and shared by all request handlers without a lock.

#include "core/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::config {

struct AssetEntry {
  std::string_view key;                  // "/index.html", "/assets/index-….js"
  std::span<const std::uint8_t> brotli;  // compressed bytes
  std::size_t size = 0;                  // decompressed size
};

class AssetTable {
 public:
  AssetTable() = default;
  // `entries` must be sorted by key (the packer writes them so).
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  [[nodiscard]] const AssetEntry* find(std::string_view key) const;
  [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// Decompresses one entry into a new buffer.
Result<std::string> decompress(const AssetEntry& entry);

// The entry a request path of the app's origin is answered with: the path,
// then path + ".html", then path + "/index.html", then the start page.
// Nothing only when the table has no start page.
const AssetEntry* resolve_request(const AssetTable& table, std::string_view request_path);

// Content type by the key's extension ("text/html", "text/javascript", …).
std::string_view content_type_for(std::string_view key);

// The table linked into this program (defined by the packer's output).
const AssetTable& embedded_assets();

}  // namespace vexlor::config
