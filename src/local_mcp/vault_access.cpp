#include "local_mcp/vault_access.hpp"

#include "vault/vault.hpp"

namespace vexlor::local_mcp {

namespace {
// Documents up to this size are read on the calling I/O thread when they are
// in the page cache: copying and checking 1 MiB takes well under a millisecond.
constexpr std::size_t kNowaitReadLimit = 1024 * 1024;
}  // namespace

VaultAccess vault_store_access(std::filesystem::path app_data_dir) {
  VaultAccess access;
  access.list_vaults = [app_data_dir]() -> Result<Json> {
    auto vaults = vault::list_vaults_blocking(app_data_dir);
    if (!vaults) return fail(vaults.error());
    Json list = Json::array();
    for (const auto& v : *vaults) list.push_back(vault::to_json(v));
    return list;
  };
  access.list_documents = [app_data_dir](const std::string& name) {
    return vault::list_documents_blocking(app_data_dir, name);
  };
  access.read_document = [app_data_dir](const std::string& name, const std::string& path) {
    return vault::read_document_blocking(app_data_dir, name, path);
  };
  access.read_document_nowait = [app_data_dir](const std::string& name, const std::string& path) {
    return vault::read_document_nowait(app_data_dir, name, path, kNowaitReadLimit);
  };
  access.write_document = [app_data_dir](const std::string& name, const std::string& path,
                                         const std::string& markdown) {
    return vault::write_document_blocking(app_data_dir, name, path, markdown);
  };
  access.resolve_vault_dir = [app_data_dir](const std::string& name) {
    return vault::resolve_vault_dir(app_data_dir, name);
  };
  return access;
}

}  // namespace vexlor::local_mcp
