#pragma once
// Starting a run (`start_agent`, the body of the two start commands) and the
// task that owns it to its end (`run_agent`): adapter process, connection,
// session loop, and the run's last events.

#include "agent_run/launch.hpp"
#include "agent_run/registry.hpp"
#include "agent_run/session.hpp"
#include "core/app_error.hpp"
#include "core/channel.hpp"
#include "core/runtime.hpp"
#include "local_mcp/local_mcp_info.hpp"
#include "process/git.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::agent_run {

using ResolveVaultDir = std::function<Result<std::filesystem::path>(std::string_view vault_name)>;
using LocalMcpInfoFn = std::function<Result<local_mcp::LocalMcpInfo>()>;

// What the program provides to every start.
struct AgentServices {
  Runtime* runtime = nullptr;
  AgentRuns registry;
  ResolveVaultDir resolve_vault_dir;
  // Empty when the local MCP server is not part of this program.
  LocalMcpInfoFn local_mcp_info;
};

// The arguments of `start_agent_chat` (interactive, never unattended) and
// `start_agent_run` (not interactive).
struct StartRequest {
  std::string run_id;
  std::string vault_name;
  std::vector<std::string> extra_vault_names;
  std::optional<std::string> prompt;
  std::string agent;
  std::optional<std::string> model_id;
  std::optional<std::string> git_token;
  std::string mcp_endpoint;
  std::string mcp_token;
  ChannelPtr on_event;
  bool unattended = false;
  bool interactive = true;
  // The queued session a run was started for (`start_agent_run` only).
  std::optional<std::string> session_id;
};

// Checks, registers the run, sends "status" "starting" and starts its task.
// Awaited inside the command's task; its one blocking step (the adapter
// look-up) goes to the blocking pool.
asio::awaitable<Status> start_agent(const AgentServices& services, StartRequest request);

// The added environment of the adapter process.
std::vector<std::pair<std::string, std::string>> adapter_environment(const std::optional<process::GitToken>& git_token,
                                                                     const std::optional<std::string>& claude_executable);

// The run's token for the agent's git, bound to the host of the vault's
// `origin`; nothing without a token or when that remote is not an https URL.
// Blocking (runs git).
std::optional<process::GitToken> vault_git_token(const std::filesystem::path& vault_dir, std::optional<std::string> token);

}  // namespace vexlor::agent_run
