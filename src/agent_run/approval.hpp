#pragma once
// The automatic approval policy: which tool calls of an agent may go ahead
// without asking the user.

#include "agent_run/events.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::agent_run {

// `roots` are the run's vault folders (the first is the session's working
// folder) and `vault_names` the names of those vaults. File tools pass only
// for paths inside one of them and outside any `.git` folder; of our own MCP
// servers, the cloud server's read-only tools pass, and its `start_work` and
// `complete_work` only for `session_id`, the queued session the run was
// started for; the local server's tools pass, `write_local_doc` only into one
// of the run's vaults; the shell tool passes only for a plain git command
// (`is_safe_git_command`).
bool is_auto_approved_tool(std::string_view tool_name, const std::optional<Json>& raw_input,
                           std::span<const std::filesystem::path> roots,
                           std::span<const std::string> vault_names = {},
                           const std::optional<std::string>& session_id = std::nullopt);

// A trimmed shell command line that is a plain git command which can neither
// chain, redirect or substitute, nor run another program, nor reconfigure git,
// nor read or write outside the repository, nor send it anywhere but
// `origin`, nor throw away work: its words, as the shell will pass them on,
// must be known without expansion and fit an allow-list of subcommands and
// options.
bool is_safe_git_command(std::string_view command);

// Splits at runs of Unicode white space; also used to trim.
std::vector<std::string_view> split_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace vexlor::agent_run
