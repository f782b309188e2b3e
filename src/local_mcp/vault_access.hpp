#pragma once
// The tools' vault operations wired to the vault store over one
// application-data folder.

#include "local_mcp/tools.hpp"

#include <filesystem>

namespace vexlor::local_mcp {

VaultAccess vault_store_access(std::filesystem::path app_data_dir);

}  // namespace vexlor::local_mcp
