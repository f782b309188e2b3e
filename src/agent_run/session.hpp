#pragma once
// The agent session of a run: its set-up (initialise, authenticate when
// demanded, open the session with the MCP servers, select the model), the
// loop that runs one prompt turn at a time while it takes the run's commands,
// and configuration changes.

#include "agent_run/acp_connection.hpp"
#include "agent_run/async_queue.hpp"
#include "agent_run/registry.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexlor::agent_run {

// One HTTP MCP server offered to the agent session.
struct McpServerEntry {
  std::string name;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SessionInputs {
  std::filesystem::path cwd;
  std::vector<std::filesystem::path> additional_dirs;
  std::vector<McpServerEntry> mcp_servers;
  std::optional<std::string> model_id;
};

// What wakes the session loop: a command, the end of the command queue, or
// the outcome of something the loop started.
struct CommandsClosed {};
struct SetupDone {
  std::expected<std::string, AcpError> session_id;
};
struct TurnDone {
  AcpResult result;
};
struct StopTimeout {};
struct ConnectionEnded {
  std::optional<AcpError> error;
};
using LoopInput = std::variant<RunCommand, CommandsClosed, SetupDone, TurnDone, StopTimeout, ConnectionEnded>;
using LoopInbox = AsyncQueue<LoopInput>;

// The sending end that the run's registry entry keeps.
std::unique_ptr<CommandSender> make_command_sender(std::shared_ptr<LoopInbox> inbox);

using LoopResult = std::expected<void, AcpError>;

// How long a stopped turn may take to end.
inline constexpr std::chrono::seconds kStopLimit{15};

struct SessionLoopArgs {
  std::shared_ptr<AcpConnection> connection;
  SessionInputs inputs;
  std::optional<std::string> prompt;
  bool interactive = true;
  ChannelPtr events;
  std::shared_ptr<LoopInbox> inbox;
  std::shared_ptr<std::atomic<bool>> stopped;
  std::shared_ptr<PendingPermissions> pending;
};

asio::awaitable<LoopResult> run_session_loop(SessionLoopArgs args);

// Answers the session id. Stops at its next step once `*abandoned` is set.
asio::awaitable<std::expected<std::string, AcpError>> setup_agent_session(std::shared_ptr<AcpConnection> connection,
                                                                          SessionInputs inputs, ChannelPtr events,
                                                                          std::shared_ptr<bool> abandoned);

// Asks the agent to change one option; reports the outcome as an event.
asio::awaitable<void> apply_config_option(AcpConnection& connection, const std::string& session_id,
                                          const std::string& config_id, const std::string& value_id,
                                          const ChannelPtr& events);

// The parameters of session/new.
Json build_session_meta(const SessionInputs& inputs);

// The wire name of a stop reason; nothing for a reason the protocol lacks.
std::optional<std::string> stop_reason_name(const Json& stop_reason);

// The string `id`s of the advertised authentication methods, in order.
std::vector<std::string> auth_method_ids(const Json& methods);

}  // namespace vexlor::agent_run
