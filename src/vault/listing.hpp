#pragma once
// Listing the document files of a vault from git's file list (tracked and
// untracked, not ignored).

#include "core/app_error.hpp"
#include "vault/records.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::vault {

// Every visible document or attachment path of the vault, sorted.
Result<std::vector<std::string>> list_documents_blocking(const std::filesystem::path& app_data_dir,
                                                         std::string_view vault_name);

// Every such file under docs/ (with the folder markers), Markdown with its text.
Result<std::vector<VaultDocEntry>> list_doc_entries_blocking(const std::filesystem::path& app_data_dir,
                                                             std::string_view vault_name);

}  // namespace vexlor::vault
