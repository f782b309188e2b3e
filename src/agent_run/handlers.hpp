#pragma once
// The run's answers to what the agent sends on its own: session updates
// (forwarded as events, remembering each tool call's tool) and permission
// requests (approved by the policy, or put to the user under "pr-N").

#include "agent_run/acp_connection.hpp"
#include "agent_run/registry.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexlor::agent_run {

// Tool call id -> the tool's name, as the agent reported it.
using ToolNameRegistry = PoisonLock<std::unordered_map<std::string, std::string>>;

// Handles a `session/update` notification; the error is only for the log.
std::optional<AcpError> on_session_update(Json params, ToolNameRegistry& tool_names, const ChannelPtr& events);

struct PermissionContext {
  std::shared_ptr<ToolNameRegistry> tool_names;
  std::shared_ptr<std::atomic<std::uint64_t>> request_counter;
  std::shared_ptr<PendingPermissions> pending;
  ChannelPtr events;
  bool unattended = false;
  // The run's vault folders, for the file tools of the approval policy.
  std::vector<std::filesystem::path> roots;
  // The names of those vaults, for the local server's document writes.
  std::vector<std::string> vault_names;
  // The queued session the run works on, if any: its claim and completion
  // go ahead unasked.
  std::optional<std::string> session_id;
};

// Handles a `session/request_permission` request: answers it at once, or
// parks it and starts the task that answers when the user has chosen.
void on_request_permission(AcpConnection& connection, const Json& id, const Json& params,
                           const PermissionContext& context);

}  // namespace vexlor::agent_run
