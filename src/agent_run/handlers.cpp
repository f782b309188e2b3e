/*
 * Answers the two things an agent sends unasked. A session update is forwarded as an event, and
 * when it carries both a tool call id and a tool name the pair is remembered, so that a later
 * permission request naming only the id can still be judged by tool. A permission request is
 * either answered on the spot from the approval policy, or entered in the pending table, shown to
 * the user and left to a detached task that replies once its one-shot state settles.
 */
#include "agent_run/handlers.hpp"

#include "agent_run/approval.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdio>

namespace vexlor::agent_run {
namespace {

// A non-object, a missing key and a value that is not a string all give nothing, so callers can
// pass unchecked agent JSON.
std::optional<std::string> string_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// `_meta.claudeCode.toolName`, when it is a string.
std::optional<std::string> meta_tool_name(const Json& value) {
  auto meta = value.find("_meta");
  if (meta == value.end() || !meta->is_object()) return std::nullopt;
  auto claude = meta->find("claudeCode");
  if (claude == meta->end()) return std::nullopt;
  return string_at(*claude, "toolName");
}

Json outcome_selected(const std::string& option_id) {
  Json o = Json::object();
  o["outcome"] = "selected";
  o["optionId"] = option_id;
  Json r = Json::object();
  r["outcome"] = std::move(o);
  return r;
}

Json outcome_cancelled() {
  Json o = Json::object();
  o["outcome"] = "cancelled";
  Json r = Json::object();
  r["outcome"] = std::move(o);
  return r;
}

// The first option of `first_kind`, else the first of `second_kind`.
std::optional<std::string> pick_option(const Json& options, std::string_view first_kind, std::string_view second_kind) {
  if (!options.is_array()) return std::nullopt;
  // Kind outranks position: if allow_always is listed before allow_once, allow_once is still
  // taken. A matching option without a string optionId is passed over and the search goes on.
  for (auto kind : {first_kind, second_kind}) {
    for (const auto& option : options) {
      if (string_at(option, "kind") == std::optional<std::string>(kind)) {
        if (auto id = string_at(option, "optionId")) return id;
      }
    }
  }
  return std::nullopt;
}

// The options as the protocol writes them; nothing when one is malformed.
std::optional<Json> written_options(const Json& options) {
  if (!options.is_array()) return std::nullopt;
  Json out = Json::array();
  for (const auto& option : options) {
    auto id = string_at(option, "optionId");
    auto name = string_at(option, "name");
    auto kind = string_at(option, "kind");
    // One bad entry discards the whole list; on_request_permission then shows an empty one.
    if (!id || !name || !kind) return std::nullopt;
    Json o = Json::object();
    o["optionId"] = *id;
    o["name"] = *name;
    o["kind"] = *kind;
    if (auto meta = option.find("_meta"); meta != option.end() && !meta->is_null()) o["_meta"] = *meta;
    out.push_back(std::move(o));
  }
  return out;
}

// Parameters are taken by value because the task is detached and outlives the call that started
// it.
asio::awaitable<void> await_permission_answer(std::shared_ptr<AcpConnection> connection, Json id,
                                              std::string request_id, std::shared_ptr<PendingPermissions> pending,
                                              std::shared_ptr<OneShotState> answer) {
  const OneShotOutcome outcome = co_await answer->wait();
  if (std::holds_alternative<ReceiverAbandoned>(outcome)) co_return;  // the connection has ended
  // When answer_permission or cancel_pending_permissions settled the request, the entry is already
  // out; erasing a missing id does nothing.
  if (auto table = pending->lock()) (*table)->erase(request_id);
  if (const auto* chosen = std::get_if<Delivered>(&outcome)) {
    connection->respond(id, outcome_selected(chosen->value));
  } else {
    connection->respond(id, outcome_cancelled());
  }
}

}  // namespace

std::optional<AcpError> on_session_update(Json params, ToolNameRegistry& tool_names, const ChannelPtr& events) {
  const auto update = params.is_object() ? params.find("update") : params.end();
  if (!params.is_object() || update == params.end() || !update->is_object()) {
    std::fprintf(stderr, "failed to serialize a session update: %s\n", "the update is not an object");
    return std::nullopt;
  }
  const auto tool_call_id = string_at(*update, "toolCallId");
  const auto tool_name = meta_tool_name(*update);
  if (tool_call_id && tool_name) {
    // A poisoned registry returns before emit, so that update is not forwarded. On the normal path
    // the lock is released before the event is sent.
    auto names = tool_names.lock();
    if (!names) return AcpError::internal("tool name registry lock poisoned");
    (**names)[*tool_call_id] = *tool_name;
  }
  emit(events, event::session_update(std::move(*update)));
  return std::nullopt;
}

void on_request_permission(AcpConnection& connection, const Json& id, const Json& params,
                           const PermissionContext& context) {
  const auto tool_call = params.is_object() ? params.find("toolCall") : params.end();
  if (!params.is_object() || tool_call == params.end() || !tool_call->is_object()) {
    connection.respond_error(id, AcpError::internal("invalid permission request: missing field `toolCall`"));
    return;
  }
  const auto tool_call_id = string_at(*tool_call, "toolCallId");
  std::optional<std::string> tool_name = meta_tool_name(*tool_call);
  // The request's own tool name wins; otherwise the one a session update stored under the same id
  // is used. If neither exists, the policy cannot approve the request.
  if (!tool_name && tool_call_id) {
    if (auto names = context.tool_names->lock()) {
      auto it = (*names)->find(*tool_call_id);
      if (it != (*names)->end()) tool_name = it->second;
    }
  }
  std::optional<Json> raw_input;
  if (auto raw = tool_call->find("rawInput"); raw != tool_call->end()) raw_input = *raw;
  const Json options = params.contains("options") ? params["options"] : Json::array();

  const bool approved = tool_name && is_auto_approved_tool(*tool_name, raw_input, context.roots, context.vault_names,
                                                           context.session_id);
  if (approved || context.unattended) {
    // An unattended run has nobody to ask: what the policy does not approve is refused.
    const auto option = approved ? pick_option(options, "allow_once", "allow_always")
                                 : pick_option(options, "reject_once", "reject_always");
    // With no option of a fitting kind, for example an approved request that offers only
    // reject_once, the answer is cancelled.
    connection.respond(id, option ? outcome_selected(*option) : outcome_cancelled());
    return;
  }

  // fetch_add returns the old value, so the first request gets number 1 and the id pr-1.
  const std::uint64_t number = context.request_counter->fetch_add(1) + 1;
  const std::string request_id = "pr-" + std::to_string(number);
  auto answer = std::make_shared<OneShotState>();
  {
    // The entry must be in the table before the event goes out: an answer arriving first would be
    // refused with "no pending permission". The block ends the lock before emit.
    auto table = context.pending->lock();
    if (!table) {
      connection.respond_error(id, AcpError::internal("pending permissions lock poisoned"));
      return;
    }
    (*table)->insert_or_assign(request_id, OneShotSender(answer));
  }
  std::string title;
  if (auto t = string_at(*tool_call, "title")) {
    title = *t;
  } else if (tool_name) {
    title = *tool_name;
  } else if (tool_call_id) {
    title = *tool_call_id;
  } else {
    title = "Tool";
  }
  emit(context.events, event::permission_request(request_id, title, tool_call_id,
                                                 written_options(options).value_or(Json::array())));
  // Closing the connection settles the state as abandoned, which ends the waiting task without a
  // reply. The weak pointer keeps the hook from holding on to the state of requests already
  // answered.
  connection.add_close_hook([weak = std::weak_ptr<OneShotState>(answer)] {
    if (auto state = weak.lock()) state->abandon();
  });
  asio::co_spawn(connection.executor(),
                 await_permission_answer(connection.shared_from_this(), id, request_id, context.pending, answer),
                 asio::detached);
}

}  // namespace vexlor::agent_run
