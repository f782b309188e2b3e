#pragma once
// The run registry: every live run by its identifier, with the queue its
// commands go to and the table of permission requests waiting for the user.

#include "agent_run/async_queue.hpp"
#include "agent_run/events.hpp"
#include "core/app_error.hpp"
#include "core/poison_lock.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace vexlor::agent_run {

namespace run_command {
struct Message {
  std::string text;
};
struct Interrupt {};
struct SetConfig {
  std::string config_id;
  std::string value_id;
};
struct Stop {};
}  // namespace run_command

using RunCommand = std::variant<run_command::Message, run_command::Interrupt, run_command::SetConfig, run_command::Stop>;

// The sending end of a run's command queue. Posting never waits; destroying
// the last sender tells the session loop that no command will come.
class CommandSender {
 public:
  CommandSender(std::move_only_function<bool(RunCommand)> post, std::move_only_function<void()> on_drop)
      : post_(std::move(post)), on_drop_(std::move(on_drop)) {}
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;
  ~CommandSender() {
    if (on_drop_) on_drop_();
  }
  // False when the run no longer reads commands.
  bool post(RunCommand command) { return post_(std::move(command)); }

 private:
  std::move_only_function<bool(RunCommand)> post_;
  std::move_only_function<void()> on_drop_;
};

// Permission request id ("pr-N") -> the sending end that carries the user's
// chosen option id to the waiting task.
using PendingPermissions = PoisonLock<std::unordered_map<std::string, OneShotSender>>;

struct AgentRunHandle {
  std::unique_ptr<CommandSender> commands;
  std::shared_ptr<PendingPermissions> pending_permissions;
};

using RunMap = std::unordered_map<std::string, AgentRunHandle>;

// Managed state: one shared map for the whole program.
struct AgentRuns {
  std::shared_ptr<PoisonLock<RunMap>> runs = std::make_shared<PoisonLock<RunMap>>();
};

// Posts a command to a live run: "agent runs lock poisoned" (Other),
// "no active run: {id}" (Message), "agent run is no longer active" (Other).
Status send_run_command(const AgentRuns& registry, std::string_view run_id, RunCommand command);
Status send_agent_chat_message(const AgentRuns& registry, std::string_view run_id, std::string text);
Status interrupt_agent_chat(const AgentRuns& registry, std::string_view run_id);
Status set_agent_chat_config(const AgentRuns& registry, std::string_view run_id, std::string config_id,
                             std::string value_id);
Status stop_agent_run(const AgentRuns& registry, std::string_view run_id);

// Hands the user's choice to the waiting permission request.
Status answer_permission(const AgentRuns& registry, std::string_view run_id, std::string_view request_id,
                         std::string option_id);

// Removes every waiting permission request, so each answers "cancelled". A
// poisoned lock leaves the table as it is.
void cancel_pending_permissions(PendingPermissions& pending);

// Whether `options` (an array of entries with a string `value`, or groups
// with their own `options`) holds `id`, at any depth.
bool options_contain_value(const Json& options, std::string_view id);
// Whether an option with id "model" offers `model_id`.
bool model_is_offered(const Json& config_options, std::string_view model_id);

}  // namespace vexlor::agent_run
