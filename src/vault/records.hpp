#pragma once
// The records the vault store answers with. Their JSON forms keep a fixed key
// order because the front end and agents read them as they are written.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor::vault {

// One vault as listed.
struct LocalVault {
  std::string name;
  std::string path;
  std::string branch;
  std::optional<std::string> remote_url;
  bool is_dirty = false;

  friend bool operator==(const LocalVault&, const LocalVault&) = default;
};

// One file under docs/ with its Markdown text (none for attachments and
// folder markers) and its modification time in ms since 1970 (0 if unknown).
struct VaultDocEntry {
  std::string path;
  std::optional<std::string> body;
  std::int64_t updated_ms = 0;

  friend bool operator==(const VaultDocEntry&, const VaultDocEntry&) = default;
};

// One commit that touched a file.
struct DocHistoryEntry {
  std::string sha;
  std::string message;
  std::string author_name;
  std::string author_date;

  friend bool operator==(const DocHistoryEntry&, const DocHistoryEntry&) = default;
};

enum class SyncStatus { Synced, Conflict };

struct SyncResult {
  SyncStatus status = SyncStatus::Synced;
  bool pulled = false;
  // The pull's error text as the user sees it, on a conflict only.
  std::optional<std::string> message;

  friend bool operator==(const SyncResult&, const SyncResult&) = default;
};

nlohmann::ordered_json to_json(const LocalVault& v);
nlohmann::ordered_json to_json(const VaultDocEntry& e);
nlohmann::ordered_json to_json(const DocHistoryEntry& e);
nlohmann::ordered_json to_json(const SyncResult& r);

}  // namespace vexlor::vault
