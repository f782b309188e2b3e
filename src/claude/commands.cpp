/*
 * Wraps the blocking Claude Code operations as coroutines: each packs its arguments into a lambda,
 * hands that to local_mcp::run_blocking and awaits the job. A job that ends abnormally and an
 * operation that reports failure both reach the caller as one failed result.
 */
#include "claude/commands.hpp"

#include "local_mcp/blocking.hpp"
#include "vault/vaults.hpp"

namespace vexlor::claude {
namespace {

// The outer level says whether the job completed, the inner one what it answered. A JoinError
// becomes an AppError with its text; otherwise the inner result passes through, success or
// failure.
template <class T>
Result<T> flatten(std::expected<Result<T>, JoinError> joined) {
  if (!joined) return fail(AppError::other(joined.error().text()));
  return std::move(*joined);
}

}  // namespace

// The job returns a plain status, not a Result, so flatten does not fit. A missing tool is a
// success with `found` false.
asio::awaitable<Result<ClaudeCliStatus>> detect_claude_cli(Runtime& runtime) {
  auto job = local_mcp::run_blocking(runtime, [] { return detect_claude_cli_blocking(); });
  auto joined = co_await std::move(job);
  if (!joined) co_return fail(AppError::other(joined.error().text()));
  co_return std::move(*joined);
}

asio::awaitable<Result<std::string>> register_claude_mcp(Runtime& runtime, std::string endpoint, std::string token) {
  // The job is made in a statement of its own: g++ 12 destroys temporaries
  // passed by value inside a co_await expression twice.
  auto job = local_mcp::run_blocking(runtime, [endpoint = std::move(endpoint), token = std::move(token)] {
    // The callee takes string views, so the strings must live in the job's own captures.
    return register_claude_mcp_blocking(endpoint, token);
  });
  co_return flatten(co_await std::move(job));
}

asio::awaitable<Result<std::string>> register_local_mcp(Runtime& runtime, local_mcp::LocalMcpState& state) {
  auto info = local_mcp::local_mcp_info(state);
  if (!info) co_return fail(info.error());
  // The job gets its own port and token and never touches `state`.
  auto job = local_mcp::run_blocking(runtime, [info = std::move(*info)] { return register_local_mcp_blocking(info); });
  co_return flatten(co_await std::move(job));
}

asio::awaitable<Status> open_vault_in_claude_code(Runtime& runtime, VaultResolver resolve, std::string vault_name,
                                                  std::vector<std::string> extra_vault_names,
                                                  std::optional<std::string> initial_prompt) {
  auto job = local_mcp::run_blocking(runtime, [resolve = std::move(resolve), vault_name = std::move(vault_name),
                                     extras = std::move(extra_vault_names), prompt = std::move(initial_prompt)] {
    // The resolver runs inside the job, so it must not depend on the caller's thread.
    return open_vault_in_claude_code_blocking(resolve, vault_name, extras, prompt);
  });
  co_return flatten(co_await std::move(job));
}

asio::awaitable<Status> open_vault_in_claude_code(Runtime& runtime, std::filesystem::path app_data_dir,
                                                  std::string vault_name, std::vector<std::string> extra_vault_names,
                                                  std::optional<std::string> initial_prompt) {
  VaultResolver resolve = [dir = std::move(app_data_dir)](const std::string& name) {
    return vault::resolve_vault_dir(dir, name);
  };
  // Kept in a variable for the same reason as the job in register_claude_mcp.
  auto launch = open_vault_in_claude_code(runtime, std::move(resolve), std::move(vault_name),
                                          std::move(extra_vault_names), std::move(initial_prompt));
  co_return co_await std::move(launch);
}

}  // namespace vexlor::claude
