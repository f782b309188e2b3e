#pragma once
// Synchronising a vault: commit what changed, pull with rebase, push when
// ahead. A conflicting rebase is backed out and answered as a result.

#include "core/app_error.hpp"
#include "vault/records.hpp"

#include <filesystem>
#include <string_view>

namespace vexlor::vault {

Result<SyncResult> sync_vault_blocking(const std::filesystem::path& app_data_dir, std::string_view vault_name,
                                       std::string_view message);

Result<SyncResult> sync_vault_repo(const std::filesystem::path& folder, std::string_view message);

bool is_rebase_in_progress(const std::filesystem::path& folder);

}  // namespace vexlor::vault
