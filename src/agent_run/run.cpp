/*
 * Starts a run and owns it to its end. start_agent validates the request, resolves folders,
 * adapter and token, registers the run and spawns run_agent, so a refusal leaves nothing
 * registered and sends no event. run_agent drives one adapter process, its connection and the
 * session loop, then reports the outcome and takes the run out of the registry. Outside callers
 * and the session meet in the inbox and the pending table, which the registry handle and the task
 * are both built on.
 */
#include "agent_run/run.hpp"

#include "agent_run/handlers.hpp"
#include "process/git.hpp"
#include "local_mcp/endpoint_check.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdio>
#include <exception>

namespace vexlor::agent_run {
namespace {

// How long an adapter may take to exit once its input is closed.
constexpr std::chrono::milliseconds kExitGrace{2000};

// Moved whole into the run_agent coroutine, so the detached run depends on nothing in
// start_agent's frame. The registry copy shares the one map.
struct RunTask {
  std::string run_id;
  AgentLaunch launch;
  std::optional<process::GitToken> git_token;
  std::vector<std::string> vault_names;
  SessionInputs inputs;
  std::optional<std::string> prompt;
  bool unattended = false;
  bool interactive = true;
  std::optional<std::string> session_id;
  ChannelPtr events;
  std::shared_ptr<LoopInbox> inbox;
  std::shared_ptr<PendingPermissions> pending;
  std::shared_ptr<std::atomic<bool>> stopped;
  AgentRuns registry;
};

AcpHandlers make_handlers(const RunTask& t, std::shared_ptr<ToolNameRegistry> tool_names) {
  PermissionContext permissions;
  permissions.tool_names = tool_names;
  // The numbering and the pending table are both per run, so pr-1 may exist in several runs;
  // answers are looked up by run id as well.
  permissions.request_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  permissions.pending = t.pending;
  permissions.events = t.events;
  permissions.unattended = t.unattended;
  permissions.roots.push_back(t.inputs.cwd);
  permissions.roots.insert(permissions.roots.end(), t.inputs.additional_dirs.begin(), t.inputs.additional_dirs.end());
  permissions.vault_names = t.vault_names;
  permissions.session_id = t.session_id;

  AcpHandlers h;
  h.notification = [tool_names, events = t.events](AcpConnection&, const std::string& method, Json params) {
    if (method != "session/update") return;
    if (auto err = on_session_update(std::move(params), *tool_names, events)) {
      std::fprintf(stderr, "session update not forwarded: %s\n", acp_error_text(*err).c_str());
    }
  };
  h.request = [permissions = std::move(permissions)](AcpConnection& connection, const Json& id,
                                                     const std::string& method, Json params) {
    if (method != "session/request_permission") return false;
    on_request_permission(connection, id, params, permissions);
    return true;
  };
  return h;
}

// The connection and the session, to the end of the session.
asio::awaitable<LoopResult> drive_session(RunTask& t) {
  process::ProcessDescription description;
  description.program = t.launch.program;
  description.args = t.launch.args;
  description.env = adapter_environment(t.git_token, t.launch.claude_executable);
  auto child = process::spawn(description, /*pipe_stdin=*/true);
  if (!child) {
    // The data is a JSON string, so the reported text reads: ACP session failed: Internal error:
    // "failed to start ...", with the quotes.
    co_return std::unexpected(AcpError{-32603, "Internal error",
                                       Json("failed to start " + t.launch.program + ": " + child.error().description)});
  }
  auto tool_names = std::make_shared<ToolNameRegistry>();
  auto executor = co_await asio::this_coro::executor;
  auto connection = AcpConnection::start(executor, *child, make_handlers(t, tool_names));
  // The end of the connection arrives in the same inbox as the commands, so the loop has one place
  // to wait.
  connection->set_on_closed([inbox = t.inbox](std::optional<AcpError> error) {
    (void)inbox->push(ConnectionEnded{std::move(error)});
  });

  LoopResult result;
  try {
    // A named argument: g++ 12 mishandles a braced temporary in a co_await operand.
    SessionLoopArgs args{connection, t.inputs, t.prompt, t.interactive, t.events, t.inbox, t.stopped, t.pending};
    result = co_await run_session_loop(std::move(args));
  } catch (const std::exception& e) {
    // Turning the exception into a result lets control reach shutdown, which is awaited after
    // success and failure alike.
    result = std::unexpected(AcpError::internal(e.what()));
  }
  co_await connection->shutdown(kExitGrace);
  co_return result;
}

asio::awaitable<void> run_agent(RunTask t) {
  LoopResult result;
  try {
    result = co_await drive_session(t);
  } catch (const std::exception& e) {
    result = std::unexpected(AcpError::internal(e.what()));
  }
  t.launch = {};
  t.git_token.reset();
  if (!result) emit(t.events, event::error("ACP session failed: " + acp_error_text(result.error())));
  // exit follows the error event, and is sent after a session without an error too. The run id is
  // freed only afterwards; until then a start with it is refused.
  emit(t.events, event::exit(t.stopped->load()));

  std::optional<AgentRunHandle> removed;
  if (auto runs = t.registry.runs->lock()) {
    if (auto it = (*runs)->find(t.run_id); it != (*runs)->end()) {
      // Destroying the handle runs the command sender's on_drop callback, so it is moved out to be
      // destroyed once the lock is gone.
      removed.emplace(std::move(it->second));
      (*runs)->erase(it);
    }
  }
  // `removed` is dropped here, outside the lock.
}

}  // namespace

std::vector<std::pair<std::string, std::string>> adapter_environment(const std::optional<process::GitToken>& git_token,
                                                                     const std::optional<std::string>& claude_executable) {
  // The git runner's own environment: its helper hands the token only to the
  // token's host, over https.
  std::vector<std::pair<std::string, std::string>> env;
  if (git_token) env = process::git_environment(git_token);
  if (claude_executable) env.emplace_back("CLAUDE_CODE_EXECUTABLE", *claude_executable);
  return env;
}

std::optional<process::GitToken> vault_git_token(const std::filesystem::path& vault_dir, std::optional<std::string> token) {
  if (!token) return std::nullopt;
  // git prints the value with a line end, which is stripped before the host is read. A failed
  // call, such as when no origin is set, means no token rather than an error.
  auto url = process::run_git(vault_dir, {"config", "--get", "remote.origin.url"}, process::kGitTimeout);
  if (!url) return std::nullopt;
  while (!url->empty() && (url->back() == '\n' || url->back() == '\r')) url->pop_back();
  auto host = process::credential_host_of_url(*url);
  if (!host) return std::nullopt;
  return process::GitToken{std::move(*token), std::move(*host)};
}

// services is a reference used after suspension points, so it must outlive the awaited call.
asio::awaitable<Status> start_agent(const AgentServices& services, StartRequest r) {
  // 1.–2.
  if (auto valid = local_mcp::validate_mcp_endpoint(r.mcp_endpoint, r.mcp_token); !valid) co_return valid;
  const auto agent = parse_agent_kind(r.agent);
  if (!agent) co_return fail(AppError::message("unknown agent: " + r.agent));
  // 3.–4.
  SessionInputs inputs;
  auto cwd = services.resolve_vault_dir(r.vault_name);
  if (!cwd) co_return fail(cwd.error());
  inputs.cwd = std::move(*cwd);
  for (const auto& name : r.extra_vault_names) {
    auto dir = services.resolve_vault_dir(name);
    if (!dir) co_return fail(dir.error());
    inputs.additional_dirs.push_back(std::move(*dir));
  }
  // 5.
  auto joined = co_await services.runtime->spawn_blocking([kind = *agent] { return resolve_agent_launch_blocking(kind); });
  // There are two layers of failure: the outer error means the pool job itself failed, the inner
  // one is the launch's own.
  if (!joined) co_return fail(AppError::other(joined.error().text()));
  if (!*joined) co_return fail(joined->error());
  // The token reaches the agent's git only for the host of the vault's origin.
  auto token_op = services.runtime->spawn_blocking(
      [dir = inputs.cwd, token = std::move(r.git_token)]() mutable { return vault_git_token(dir, std::move(token)); });
  auto git_token = co_await std::move(token_op);
  // Only a failed job stops the start; an empty token is a valid result and the run goes on
  // without one.
  if (!git_token) co_return fail(AppError::other(git_token.error().text()));
  std::vector<std::string> vault_names{r.vault_name};
  vault_names.insert(vault_names.end(), r.extra_vault_names.begin(), r.extra_vault_names.end());
  // 6.
  inputs.mcp_servers.push_back({"vexlor", r.mcp_endpoint, {{"Authorization", "Bearer " + r.mcp_token}}});
  if (services.local_mcp_info) {
    // A failing look-up only leaves the local server out.
    if (auto info = services.local_mcp_info()) {
      inputs.mcp_servers.push_back({"vexlor-local", "http://127.0.0.1:" + std::to_string(info->port) + "/mcp",
                                    {{"Authorization", "Bearer " + info->token}}});
    }
  }
  inputs.model_id = r.model_id;
  // 7.–8.
  auto inbox = std::make_shared<LoopInbox>();
  auto pending = std::make_shared<PendingPermissions>();
  {
    // Declared before the lock, the handle is destroyed after it, so on a refusal below its
    // on_drop runs outside the lock.
    AgentRunHandle handle{make_command_sender(inbox), pending};
    auto runs = services.registry.runs->lock();
    if (!runs) co_return fail(AppError::other("agent runs lock poisoned"));
    // Check and insertion share one lock, so two starts with the same run id cannot both get in.
    if ((*runs)->contains(r.run_id)) co_return fail(AppError::message("run already in progress: " + r.run_id));
    (*runs)->emplace(r.run_id, std::move(handle));
  }
  // 9.–11.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // Sent before the task is spawned, so it precedes the run's own events.
  emit(r.on_event, event::status("starting"));
  // The values are positional and must follow the member order of RunTask.
  RunTask task{r.run_id,     std::move(**joined), std::move(*git_token), std::move(vault_names),
               std::move(inputs), std::move(r.prompt), r.unattended,  r.interactive,
               std::move(r.session_id), r.on_event, inbox, pending, stopped,
               services.registry};
  // The strand keeps the run's coroutine and the connection given its executor from running in
  // parallel. start_agent returns without waiting, so later failures reach the front end only as
  // events.
  asio::co_spawn(asio::make_strand(services.runtime->executor()), run_agent(std::move(task)), asio::detached);
  co_return ok();
}

}  // namespace vexlor::agent_run
