/*
 * Carries the front end's wishes to a live run through the shared map. Commands are posted to the
 * run's queue; a permission answer bypasses the queue and goes through the run's pending table
 * straight to the waiting task. The rest searches the agent's config options for a value.
 */
#include "agent_run/registry.hpp"

#include <optional>
#include <vector>

namespace vexlor::agent_run {

Status send_run_command(const AgentRuns& registry, std::string_view run_id, RunCommand command) {
  auto runs = registry.runs->lock();
  if (!runs) return fail(AppError::other("agent runs lock poisoned"));
  auto it = (*runs)->find(std::string(run_id));
  if (it == (*runs)->end()) return fail(AppError::message("no active run: " + std::string(run_id)));
  // Posting happens under the registry lock, so the handle cannot be erased meanwhile. A missing
  // sender and a refused post give the same error.
  if (!it->second.commands || !it->second.commands->post(std::move(command))) {
    return fail(AppError::other("agent run is no longer active"));
  }
  return ok();
}

Status send_agent_chat_message(const AgentRuns& registry, std::string_view run_id, std::string text) {
  return send_run_command(registry, run_id, run_command::Message{std::move(text)});
}

Status interrupt_agent_chat(const AgentRuns& registry, std::string_view run_id) {
  return send_run_command(registry, run_id, run_command::Interrupt{});
}

Status set_agent_chat_config(const AgentRuns& registry, std::string_view run_id, std::string config_id,
                             std::string value_id) {
  return send_run_command(registry, run_id, run_command::SetConfig{std::move(config_id), std::move(value_id)});
}

Status stop_agent_run(const AgentRuns& registry, std::string_view run_id) {
  return send_run_command(registry, run_id, run_command::Stop{});
}

Status answer_permission(const AgentRuns& registry, std::string_view run_id, std::string_view request_id,
                         std::string option_id) {
  std::optional<OneShotSender> sender;
  {
    auto runs = registry.runs->lock();
    if (!runs) return fail(AppError::other("agent runs lock poisoned"));
    auto it = (*runs)->find(std::string(run_id));
    if (it == (*runs)->end()) return fail(AppError::message("no active run: " + std::string(run_id)));
    // Locks nest in this order, the registry first and then the run's table.
    auto pending = it->second.pending_permissions->lock();
    if (!pending) return fail(AppError::other("pending permissions lock poisoned"));
    auto entry = (*pending)->find(std::string(request_id));
    if (entry == (*pending)->end()) {
      return fail(AppError::message("no pending permission: " + std::string(request_id)));
    }
    // Moving the sender out and erasing its entry makes an answer single-use: a second one for the
    // same id finds no pending permission.
    sender.emplace(std::move(entry->second));
    (*pending)->erase(entry);
  }
  // Sent after both locks are released, since the task this wakes takes the table's lock itself.
  if (!std::move(*sender).send(std::move(option_id))) return fail(AppError::other("agent run is no longer active"));
  return ok();
}

void cancel_pending_permissions(PendingPermissions& pending) {
  std::unordered_map<std::string, OneShotSender> dropped;
  {
    auto table = pending.lock();
    if (!table) return;
    // Swapping empties the table in one step; destroying a sender settles its waiting task, which
    // locks the same table.
    dropped.swap(**table);
  }
  // The senders are dropped here, outside the lock.
}

bool options_contain_value(const Json& options, std::string_view id) {
  if (!options.is_array()) return false;
  for (const auto& entry : options) {
    if (!entry.is_object()) continue;
    auto value = entry.find("value");
    // A group needs no value of its own: for [{"options":[{"value":"a"}]}] and the id "a", the
    // outer entry has none, and the recursive call matches the inner one.
    if (value != entry.end() && value->is_string() && value->get_ref<const std::string&>() == id) return true;
    auto nested = entry.find("options");
    if (nested != entry.end() && options_contain_value(*nested, id)) return true;
  }
  return false;
}

bool model_is_offered(const Json& config_options, std::string_view model_id) {
  if (!config_options.is_array()) return false;
  for (const auto& option : config_options) {
    if (!option.is_object()) continue;
    auto id = option.find("id");
    auto options = option.find("options");
    if (id != option.end() && id->is_string() && *id == "model" && options != option.end() &&
        options_contain_value(*options, model_id)) {
      return true;
    }
  }
  return false;
}

}  // namespace vexlor::agent_run
