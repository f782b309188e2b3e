#include "vault/records.hpp"

namespace vexlor::vault {
namespace {

nlohmann::ordered_json optional_string(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const LocalVault& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["name"] = v.name;
  j["path"] = v.path;
  j["branch"] = v.branch;
  j["remoteUrl"] = optional_string(v.remote_url);
  j["isDirty"] = v.is_dirty;
  return j;
}

nlohmann::ordered_json to_json(const VaultDocEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = e.path;
  j["body"] = optional_string(e.body);
  j["updatedMs"] = e.updated_ms;
  return j;
}

nlohmann::ordered_json to_json(const DocHistoryEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["sha"] = e.sha;
  j["message"] = e.message;
  j["authorName"] = e.author_name;
  j["authorDate"] = e.author_date;
  return j;
}

nlohmann::ordered_json to_json(const SyncResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["status"] = r.status == SyncStatus::Synced ? "synced" : "conflict";
  j["pulled"] = r.pulled;
  j["message"] = optional_string(r.message);
  return j;
}

}  // namespace vexlor::vault
