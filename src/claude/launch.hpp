#pragma once
// Opening Claude Code in a new console window on a vault.
//
// On Linux the console is a terminal emulator started with an argument
// vector: a constant shell script runs Claude Code from its positional
// arguments and then leaves an interactive shell, so the window stays open
// after Claude Code ends. The Windows `cmd` command line is built by a pure
// function kept beside it.

#include "core/app_error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::claude {

using VaultResolver = std::function<Result<std::filesystem::path>(const std::string& vault_name)>;

// Resolves the vault and every further vault (first failure wins), locates
// `claude`, and opens the window. Returns once the window has been started.
Status open_vault_in_claude_code_blocking(const VaultResolver& resolve, const std::string& vault_name,
                                          const std::vector<std::string>& extra_vault_names,
                                          const std::optional<std::string>& initial_prompt);

Status open_in_claude_terminal(const std::string& claude_path, const std::filesystem::path& vault_dir,
                               const std::vector<std::filesystem::path>& extra_dirs,
                               const std::optional<std::string>& initial_prompt);

// Claude Code's own arguments: "--add-dir" and a folder for each further
// vault, then the prompt when there is one.
std::vector<std::string> claude_arguments(const std::vector<std::filesystem::path>& extra_dirs,
                                          const std::optional<std::string>& initial_prompt);

// The terminal emulator's argument vector, the terminal itself first.
std::vector<std::string> terminal_argv(const std::string& terminal, const std::string& claude_path,
                                       const std::vector<std::filesystem::path>& extra_dirs,
                                       const std::optional<std::string>& initial_prompt);

// Windows: the command line appended after "cmd" for `cmd /C start cmd /K …`.
// Paths go between double quotes as they are; the prompt is quoted for the
// program's argument parser and then escaped once for each of the two
// interpreters, so none of its characters is acted on.
std::string windows_start_command_line(std::string_view claude_path, const std::vector<std::string>& extra_dirs,
                                       const std::optional<std::string>& initial_prompt);

// The pieces of the above, exposed for their tests.
std::string quote_windows_argument(std::string_view argument);
std::string escape_for_cmd(std::string_view text);

}  // namespace vexlor::claude
