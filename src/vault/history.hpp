#pragma once
// A document's commits and its text at one commit, read through git.

#include "core/app_error.hpp"
#include "vault/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::vault {

Status validate_commit_sha(std::string_view sha);

// The commits reachable from HEAD that changed the file, newest first.
Result<std::vector<DocHistoryEntry>> doc_history_blocking(const std::filesystem::path& app_data_dir,
                                                          std::string_view vault_name, std::string_view path);

// The document's text at the commit; nothing when the commit or the file at
// it does not exist.
Result<std::optional<std::string>> read_doc_at_ref_blocking(const std::filesystem::path& app_data_dir,
                                                            std::string_view vault_name, std::string_view path,
                                                            std::string_view commit_sha);

}  // namespace vexlor::vault
