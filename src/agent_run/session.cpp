/*
 * Drives one agent run over an ACP connection: a set-up coroutine opens the session, then a loop
 * sends prompt turns one at a time. What the loop reacts to (commands, the set-up's outcome, a
 * turn's reply, the stop timer, the connection's end) reaches it through one shared inbox, so it
 * has a single thing to wait on. The set-up runs beside the loop and shares only the `abandoned`
 * flag and the reference-counted inputs with it, reporting back with SetupDone. Texts wait in a
 * local queue until the current turn ends, and progress leaves through the events channel.
 */
#include "agent_run/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <exception>

#ifndef VEXLOR_VERSION
#define VEXLOR_VERSION "0.7.1"
#endif

namespace vexlor::agent_run {
namespace {

// ACP's code for "authentication required".
constexpr int kAuthRequired = -32000;

// Merges several lambdas into one visitor for std::visit. A generic `auto&` lambda among them is
// picked only for alternatives that no exact overload takes.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Both file operations and the terminal are declared false, which tells the agent not to ask this
// client for them.
Json initialize_params() {
  Json fs = Json::object();
  fs["readTextFile"] = false;
  fs["writeTextFile"] = false;
  Json caps = Json::object();
  caps["fs"] = std::move(fs);
  caps["terminal"] = false;
  Json info = Json::object();
  info["name"] = "vexlor-desktop";
  info["version"] = VEXLOR_VERSION;
  Json p = Json::object();
  p["protocolVersion"] = 1;
  p["clientCapabilities"] = std::move(caps);
  p["clientInfo"] = std::move(info);
  return p;
}

// Each level is checked for its type before the next lookup, so a missing or misshapen member
// counts as no support. An `http` of "true" (a string) answers false, and get<bool> is reached
// only for a real boolean, as it would throw otherwise.
bool declares_http_mcp(const Json& init) {
  if (!init.is_object()) return false;
  auto caps = init.find("agentCapabilities");
  if (caps == init.end() || !caps->is_object()) return false;
  auto mcp = caps->find("mcpCapabilities");
  if (mcp == caps->end() || !mcp->is_object()) return false;
  auto http = mcp->find("http");
  return http != mcp->end() && http->is_boolean() && http->get<bool>();
}

// Returns a copy, so the result outlives the reply it came from. Callers cannot tell an absent
// member from an explicit null and must check the type they need.
Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? *it : Json(nullptr);
}

// The configuration options as reported; null when there are none or they
// are not a list.
Json config_options_of(const Json& result) {
  Json options = member_or_null(result, "configOptions");
  return options.is_array() ? options : Json(nullptr);
}

Json session_id_params(const std::string& session_id) {
  Json p = Json::object();
  p["sessionId"] = session_id;
  return p;
}

Json set_config_params(const std::string& session_id, const std::string& config_id, const std::string& value) {
  Json p = session_id_params(session_id);
  p["configId"] = config_id;
  p["value"] = value;
  return p;
}

Json prompt_params(const std::string& session_id, const std::string& text) {
  Json block = Json::object();
  block["type"] = "text";
  block["text"] = text;
  Json p = session_id_params(session_id);
  p["prompt"] = Json::array({std::move(block)});
  return p;
}

// Within run_session_loop the flag is set only as the loop ends, so the loop never reads this
// error; it just gives the set-up a value to finish with.
std::unexpected<AcpError> abandoned_error() { return std::unexpected(AcpError::internal("session set-up abandoned")); }

}  // namespace

// Both closures share ownership of the inbox, so the sender may outlive the loop. The second one
// pushes a CommandsClosed entry instead of closing the inbox, because a running turn must still be
// able to deliver its TurnDone there.
std::unique_ptr<CommandSender> make_command_sender(std::shared_ptr<LoopInbox> inbox) {
  return std::make_unique<CommandSender>([inbox](RunCommand command) { return inbox->push(std::move(command)); },
                                         [inbox] { (void)inbox->push(CommandsClosed{}); });
}

// `additionalDirectories` is left out when there are none, whereas `mcpServers` is sent even as an
// empty list.
Json build_session_meta(const SessionInputs& inputs) {
  Json p = Json::object();
  p["cwd"] = inputs.cwd.string();
  if (!inputs.additional_dirs.empty()) {
    Json dirs = Json::array();
    for (const auto& d : inputs.additional_dirs) dirs.push_back(d.string());
    p["additionalDirectories"] = std::move(dirs);
  }
  Json servers = Json::array();
  for (const auto& s : inputs.mcp_servers) {
    Json headers = Json::array();
    for (const auto& [name, value] : s.headers) {
      Json h = Json::object();
      h["name"] = name;
      h["value"] = value;
      headers.push_back(std::move(h));
    }
    Json entry = Json::object();
    entry["type"] = "http";
    entry["name"] = s.name;
    entry["url"] = s.url;
    entry["headers"] = std::move(headers);
    servers.push_back(std::move(entry));
  }
  p["mcpServers"] = std::move(servers);
  Json options = Json::object();
  // An explicit empty list, unlike a missing member, names no settings sources for Claude Code to
  // load.
  options["settingSources"] = Json::array();
  Json claude = Json::object();
  claude["options"] = std::move(options);
  Json meta = Json::object();
  meta["claudeCode"] = std::move(claude);
  p["_meta"] = std::move(meta);
  return p;
}

// The match is exact, so "Cancelled" or a null gives nothing, and run_session_loop then ends the
// run with an error.
std::optional<std::string> stop_reason_name(const Json& stop_reason) {
  static constexpr std::array<std::string_view, 5> kNames = {"end_turn", "max_tokens", "max_turn_requests", "refusal",
                                                             "cancelled"};
  if (!stop_reason.is_string()) return std::nullopt;
  const auto& text = stop_reason.get_ref<const std::string&>();
  for (auto name : kNames) {
    if (text == name) return std::string(name);
  }
  return std::nullopt;
}

// Entries without a string id are skipped rather than failing the list:
// [{"id":"a"},{"id":7},{"id":"b"}] gives a, b. The order matters because the set-up falls back to
// the first id.
std::vector<std::string> auth_method_ids(const Json& methods) {
  std::vector<std::string> ids;
  if (!methods.is_array()) return ids;
  for (const auto& m : methods) {
    if (!m.is_object()) continue;
    auto id = m.find("id");
    if (id != m.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

// Parameters are taken by value because the spawned coroutine can outlive the loop that started
// it. After every await the flag is tested before the reply is used, so an abandoned set-up sends
// no further request and emits no further event.
asio::awaitable<std::expected<std::string, AcpError>> setup_agent_session(std::shared_ptr<AcpConnection> connection,
                                                                          SessionInputs inputs, ChannelPtr events,
                                                                          std::shared_ptr<bool> abandoned) {
  auto init = co_await connection->call("initialize", initialize_params());
  if (*abandoned) co_return abandoned_error();
  if (!init) co_return std::unexpected(init.error());
  // build_session_meta describes every server as type "http", so an agent without that support is
  // turned down here, even when the list of servers is empty.
  if (!declares_http_mcp(*init)) {
    co_return std::unexpected(AcpError::internal("the agent does not support HTTP MCP servers"));
  }
  const auto methods = auth_method_ids(member_or_null(*init, "authMethods"));

  auto session = co_await connection->call("session/new", build_session_meta(inputs));
  if (*abandoned) co_return abandoned_error();
  if (!session) {
    // Only the authentication code earns a second attempt; any other error ends the set-up at
    // once.
    if (session.error().code != kAuthRequired) co_return std::unexpected(session.error());
    if (methods.empty()) {
      co_return std::unexpected(AcpError::internal("the agent requires authentication but advertises no methods"));
    }
    // "chatgpt" is preferred wherever it stands in the list: a, chatgpt gives chatgpt, while a, b
    // gives a. The emptiness check above is what makes front() valid.
    const auto chatgpt = std::find(methods.begin(), methods.end(), "chatgpt");
    const std::string method = chatgpt != methods.end() ? *chatgpt : methods.front();
    emit(events, event::status("authenticating"));
    Json params = Json::object();
    params["methodId"] = method;
    auto auth = co_await connection->call("authenticate", std::move(params));
    if (*abandoned) co_return abandoned_error();
    if (!auth) co_return std::unexpected(auth.error());
    // There is one retry only. A second demand for authentication is returned as an ordinary
    // error, so the set-up cannot circle.
    session = co_await connection->call("session/new", build_session_meta(inputs));
    if (*abandoned) co_return abandoned_error();
    if (!session) co_return std::unexpected(session.error());
  }
  const Json id = member_or_null(*session, "sessionId");
  if (!id.is_string()) co_return std::unexpected(AcpError::internal("invalid session/new result: no sessionId"));
  const std::string session_id = id.get<std::string>();
  const Json options = config_options_of(*session);
  // Emitted even when it is null, and before the model is chosen, so listeners learn the starting
  // state first.
  emit(events, event::config_options(options));

  if (inputs.model_id) {
    // A model that is not offered is no failure: it is logged and the session goes on. A refused
    // change of an offered model, however, fails the whole set-up.
    if (model_is_offered(options, *inputs.model_id)) {
      auto set = co_await connection->call("session/set_config_option",
                                           set_config_params(session_id, "model", *inputs.model_id));
      if (*abandoned) co_return abandoned_error();
      if (!set) co_return std::unexpected(set.error());
      const Json after = member_or_null(*set, "configOptions");
      // A reply without a list emits nothing, so it does not replace the options reported earlier
      // with null.
      if (after.is_array()) emit(events, event::config_options(after));
    } else {
      std::fprintf(stderr, "requested model %s is not offered by the agent; using its default\n",
                   inputs.model_id->c_str());
    }
  }
  co_return session_id;
}

// The reference parameters are used across the await, so the caller must keep them alive until
// this finishes; the loop does so by awaiting it directly. A refusal becomes a config_error event
// and leaves the session running.
asio::awaitable<void> apply_config_option(AcpConnection& connection, const std::string& session_id,
                                          const std::string& config_id, const std::string& value_id,
                                          const ChannelPtr& events) {
  auto result = co_await connection.call("session/set_config_option", set_config_params(session_id, config_id, value_id));
  if (!result) {
    emit(events, event::config_error(acp_error_text(result.error())));
    co_return;
  }
  const Json options = member_or_null(*result, "configOptions");
  if (options.is_array()) emit(events, event::config_options(options));
}

// Succeeds after a stop, a closed command queue, a connection that ended without an error, or the
// single turn of a non-interactive run; other endings carry an error. Without an initial prompt,
// even a non-interactive run waits for a message.
asio::awaitable<LoopResult> run_session_loop(SessionLoopArgs a) {
  AcpConnection& connection = *a.connection;
  auto inbox = a.inbox;
  std::deque<std::string> queue;
  // Queued before any command is read, so messages that arrive during the set-up run after it.
  if (a.prompt) queue.push_back(*a.prompt);
  auto abandoned = std::make_shared<bool>(false);
  // Every way out abandons the set-up and closes the command queue.
  struct Ending {
    std::shared_ptr<bool> abandoned;
    std::shared_ptr<LoopInbox> inbox;
    // A destructor covers each co_return as well as an exception, so a new exit needs no clean-up
    // of its own.
    ~Ending() {
      *abandoned = true;
      inbox->close();
    }
  } ending{abandoned, inbox};

  // Set for Stop and CommandsClosed only, so whoever shares the flag can tell a requested stop
  // from a run that ended by itself.
  const auto stop_requested = [&] { a.stopped->store(true); };
  // Sends a notification, which has no reply: the turn still ends through the answer to
  // session/prompt. Pending permissions are cancelled too, since an agent waiting for one could
  // hold the turn open.
  const auto cancel_turn = [&](const std::string& session_id) -> std::optional<AcpError> {
    if (auto err = connection.notify("session/cancel", session_id_params(session_id))) return err;
    cancel_pending_permissions(*a.pending);
    return std::nullopt;
  };
  const auto ended = [](const ConnectionEnded& e) -> LoopResult {
    if (e.error) return std::unexpected(*e.error);
    return {};
  };

  // 1. Set-up, beside the commands.
  asio::co_spawn(connection.executor(), setup_agent_session(a.connection, a.inputs, a.events, abandoned),
                 [inbox](std::exception_ptr error, std::expected<std::string, AcpError> result) {
                   // After an exception `result` is a default value holding an empty string.
                   // Without this replacement the loop would take it for a success and keep
                   // waiting for an id.
                   if (error) result = std::unexpected(AcpError::internal("the session set-up failed unexpectedly"));
                   (void)inbox->push(SetupDone{std::move(result)});
                 });
  std::string session_id;
  while (session_id.empty()) {
    LoopInput input = co_await inbox->pop();
    // The visitor's lambdas cannot return from the coroutine, so they leave the outcome here for
    // the check after the visit.
    std::optional<LoopResult> done;
    std::visit(Overloaded{
                   [&](SetupDone& s) {
                     if (!s.session_id) {
                       done = std::unexpected(s.session_id.error());
                     } else {
                       session_id = *s.session_id;
                     }
                   },
                   [&](RunCommand& c) {
                     std::visit(Overloaded{
                                    [&](run_command::Message& m) { queue.push_back(std::move(m.text)); },
                                    [&](run_command::Interrupt&) {},
                                    [&](run_command::SetConfig& s) {
                                      // There is no session id to address yet, so the change is
                                      // dropped rather than kept for later.
                                      std::fprintf(stderr, "ignoring config change before session setup: %s\n",
                                                   s.config_id.c_str());
                                    },
                                    [&](run_command::Stop&) {
                                      stop_requested();
                                      done = LoopResult{};
                                    },
                                },
                                c);
                   },
                   [&](CommandsClosed&) {
                     stop_requested();
                     done = LoopResult{};
                   },
                   [&](ConnectionEnded& e) { done = ended(e); },
                   [&](auto&) {},
               },
               input);
    if (done) co_return *done;
  }

  while (true) {
    // 2./3. The next queued text, or wait for one.
    while (queue.empty()) {
      // An Interrupt matches no branch here and is dropped, as there is no turn to cancel.
      LoopInput input = co_await inbox->pop();
      if (auto* c = std::get_if<RunCommand>(&input)) {
        if (auto* m = std::get_if<run_command::Message>(c)) {
          queue.push_back(std::move(m->text));
        } else if (auto* s = std::get_if<run_command::SetConfig>(c)) {
          co_await apply_config_option(connection, session_id, s->config_id, s->value_id, a.events);
        } else if (std::holds_alternative<run_command::Stop>(*c)) {
          stop_requested();
          co_return LoopResult{};
        }
      } else if (std::holds_alternative<CommandsClosed>(input)) {
        stop_requested();
        co_return LoopResult{};
      } else if (auto* e = std::get_if<ConnectionEnded>(&input)) {
        co_return ended(*e);
      }
    }

    // 4. One turn.
    const std::string text = std::move(queue.front());
    queue.pop_front();
    emit(a.events, event::status("running"));
    // Uses a callback instead of awaiting the reply, so the loop can go on reading commands during
    // the turn. The callback holds the inbox and nothing of this frame, which may be gone when the
    // reply arrives.
    connection.request("session/prompt", prompt_params(session_id, text),
                       [inbox](AcpResult r) { (void)inbox->push(TurnDone{std::move(r)}); });
    bool stopping = false;
    asio::steady_timer stop_timer(connection.executor());
    while (true) {
      LoopInput input = co_await inbox->pop();
      if (auto* t = std::get_if<TurnDone>(&input)) {
        // A failed prompt ends the whole run, in interactive mode as well.
        if (!t->result) co_return std::unexpected(t->result.error());
        const auto name = stop_reason_name(member_or_null(*t->result, "stopReason"));
        if (!name) co_return std::unexpected(AcpError::internal("invalid session/prompt result: unknown stopReason"));
        // 5. Turn end.
        emit(a.events, event::result(*name));
        // A stopped turn counts as success whatever its reason, for instance "end_turn" when the
        // agent finished before the cancellation reached it. A non-interactive run ends here even
        // if more texts are queued.
        if (stopping || !a.interactive) co_return LoopResult{};
        break;
      }
      if (std::holds_alternative<StopTimeout>(input)) {
        co_return std::unexpected(AcpError::internal("the agent did not acknowledge cancellation in time"));
      }
      if (auto* e = std::get_if<ConnectionEnded>(&input)) co_return ended(*e);
      // The endings are tested above this line so that they still count while stopping. A second
      // Stop is skipped and does not restart the timer.
      if (stopping) continue;  // no command is read while a stopped turn ends
      const bool closed = std::holds_alternative<CommandsClosed>(input);
      auto* c = std::get_if<RunCommand>(&input);
      if (closed || (c != nullptr && std::holds_alternative<run_command::Stop>(*c))) {
        stopping = true;
        stop_requested();
        if (auto err = cancel_turn(session_id)) co_return std::unexpected(*err);
        // With the limit of 15 seconds, a Stop at second 100 gives StopTimeout at second 115
        // unless the turn ends first.
        stop_timer.expires_after(kStopLimit);
        stop_timer.async_wait([inbox](boost::system::error_code ec) {
          // Destroying the timer at the end of the turn cancels a wait still pending, which
          // arrives here as an error and pushes nothing.
          if (!ec) (void)inbox->push(StopTimeout{});
        });
      } else if (c != nullptr) {
        if (auto* m = std::get_if<run_command::Message>(c)) {
          queue.push_back(std::move(m->text));
        } else if (std::holds_alternative<run_command::Interrupt>(*c)) {
          // Unlike Stop, this leaves `stopping` false and starts no timer; an interactive run goes
          // on to the next text once the turn has ended.
          if (auto err = cancel_turn(session_id)) co_return std::unexpected(*err);
        } else if (auto* s = std::get_if<run_command::SetConfig>(c)) {
          // The inbox is not read during this await; a TurnDone that arrives meanwhile is handled
          // on the next pass.
          co_await apply_config_option(connection, session_id, s->config_id, s->value_id, a.events);
        }
      }
    }
  }
}

}  // namespace vexlor::agent_run
