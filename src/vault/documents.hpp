#pragma once
// Reading and changing the files of a vault straight on the file system:
// Markdown documents, attachments (as base64 text), moves, deletions and
// folders under docs/. None of these runs git; a synchronisation commits them.

#include "core/app_error.hpp"

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::vault {

using std::filesystem::path;

// How much a read, or a listing, loads of one file: a setting of the vault
// store. A Markdown document larger than `document_bytes` fails to read (and
// is listed without its text); an attachment larger than `attachment_bytes`
// fails to read.
struct FileLimits {
  std::size_t document_bytes = std::size_t{16} << 20;
  std::size_t attachment_bytes = std::size_t{256} << 20;
};
FileLimits file_limits();
void set_file_limits(const FileLimits& limits);

Result<std::string> read_document_blocking(const path& app_data_dir, std::string_view vault_name, std::string_view doc);
// The text `read_document_blocking` would answer, read without waiting, for a
// caller that must not wait (an I/O thread). It answers only a plain success:
// valid names, a vault folder whose .git is a folder, no symbolic link below it, a
// regular file of at most `max_bytes` whose bytes are all in the page cache,
// UTF-8 text. Every lookup is made from the kernel's caches alone. Anything
// else, failures included, gives nothing: the caller then runs
// `read_document_blocking`, which gives the answer and its error texts.
std::optional<std::string> read_document_nowait(const path& app_data_dir, std::string_view vault_name,
                                                std::string_view doc, std::size_t max_bytes);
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
