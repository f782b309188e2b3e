#pragma once
// Reading and changing the files of a vault straight on the file system:
// Markdown documents, attachments (as base64 text), moves, deletions and
// folders under docs/. None of these runs git; a synchronisation commits them.

#include "core/app_error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::vault {

using std::filesystem::path;

Result<std::string> read_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view doc);
Status write_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view doc,
                               std::string_view markdown);
// Nothing when the file does not exist.
Result<std::optional<std::string>> read_doc_source_blocking(const path& app_data_dir, std::string_view vault_name,
                                                            std::string_view doc);
Status move_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view from_path,
                              std::string_view to_path);
Status delete_doc_file_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view file);
Result<std::string> read_file_base64_blocking(const path& app_data_dir, std::string_view vault_name,
                                              std::string_view file);
// Nothing when the file does not exist.
Result<std::optional<std::string>> read_doc_attachment_blocking(const path& app_data_dir,
                                                                std::string_view vault_name, std::string_view file);
Status write_file_base64_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view file,
                                  std::string_view content_base64);
Status create_doc_folder_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view folder);
Status delete_doc_folder_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view folder);

}  // namespace vexlor::vault
