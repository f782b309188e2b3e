#pragma once
// What the Claude Code commands of the command table call, with their
// arguments already read: each runs its job on the blocking pool and fails
// with the runtime's text when the job ends abnormally.

#include "claude/claude_cli.hpp"
#include "claude/launch.hpp"
#include "core/runtime.hpp"
#include "local_mcp/state.hpp"

namespace vexlor::claude {

asio::awaitable<Result<ClaudeCliStatus>> detect_claude_cli(Runtime& runtime);

asio::awaitable<Result<std::string>> register_claude_mcp(Runtime& runtime, std::string endpoint, std::string token);

// Reads the local endpoint's port and token first; fails before any child
// runs when the endpoint is not listening yet.
asio::awaitable<Result<std::string>> register_local_mcp(Runtime& runtime, local_mcp::LocalMcpState& state);

asio::awaitable<Status> open_vault_in_claude_code(Runtime& runtime, VaultResolver resolve, std::string vault_name,
                                                  std::vector<std::string> extra_vault_names,
                                                  std::optional<std::string> initial_prompt);

// The same over the vaults of `app_data_dir`.
asio::awaitable<Status> open_vault_in_claude_code(Runtime& runtime, std::filesystem::path app_data_dir,
                                                  std::string vault_name, std::vector<std::string> extra_vault_names,
                                                  std::optional<std::string> initial_prompt);

}  // namespace vexlor::claude
