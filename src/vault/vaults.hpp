#pragma once
// Vaults: git working copies directly below `app_data_dir / "vaults"`. The
// file system is the registry; git is run only through process::run_git.

#include "core/app_error.hpp"
#include "vault/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::vault {

// The vault directory, created with its parents when missing.
Result<std::filesystem::path> vaults_root(const std::filesystem::path& app_data_dir);

Status validate_vault_name(std::string_view name);

// The working folder of a vault; it must hold a `.git` directory.
Result<std::filesystem::path> resolve_vault_dir(const std::filesystem::path& app_data_dir, std::string_view name);

Result<LocalVault> read_vault_info(const std::filesystem::path& folder);

// Every vault, sorted by lower-cased name; unreadable ones are skipped.
Result<std::vector<LocalVault>> list_vault_infos(const std::filesystem::path& app_data_dir);
Result<std::vector<LocalVault>> list_vaults_blocking(const std::filesystem::path& app_data_dir);

Status validate_clone_url(std::string_view url);
Status validate_branch_name(std::string_view branch);

Result<LocalVault> clone_vault_blocking(const std::filesystem::path& app_data_dir, std::string_view url,
                                        std::string_view name, const std::optional<std::string>& token);

// Brings a vault to the exact state of origin/<branch>; refuses when that
// would throw away work that exists nowhere else.
Result<LocalVault> refresh_vault_to_remote_blocking(const std::filesystem::path& app_data_dir,
                                                    std::string_view vault_name, std::string_view branch,
                                                    const std::optional<std::string>& token);

}  // namespace vexlor::vault
