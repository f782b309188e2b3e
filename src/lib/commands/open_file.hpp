#pragma once
// Handing a file to the user's default application: a copy of bytes from the
// front end written to the per-user attachment folder, or a file of a vault.

#include "core/app_error.hpp"
#include "lib/commands/command_table.hpp"

#include <filesystem>
#include <string_view>

namespace vexlor::commands {

// "vexlor-attachments-{uid}" in the temporary-files folder: one folder per
// user, so no other account can plant a link or a file in it.
std::filesystem::path attachment_folder_in(const std::filesystem::path& temp);

// Writes the file `name` into this user's attachment folder under `temp`
// (see `write_private_file`). When another user already holds that folder's
// predictable name, a fresh private folder "vexlor-attachments-{uid}-XXXXXX"
// is made there instead and used for the rest of the session.
Result<std::filesystem::path> write_attachment(const std::filesystem::path& temp, std::string_view name,
                                               std::string_view bytes);

// Makes `folder` (mode 0700) when missing and checks, without following a
// link, that it is a folder this user owns that no one else may enter; then
// replaces its file `name` with `bytes` atomically (a temporary file of mode
// 0600 renamed over it). Answers the file's full path.
Result<std::filesystem::path> write_private_file(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view bytes);

Status open_temp_file(CommandContext& context, std::string_view file_name, std::string_view content_base64);
Status open_vault_file(CommandContext& context, std::string_view vault_name, std::string_view path);

}  // namespace vexlor::commands
