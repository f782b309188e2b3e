/*
 * Locates the programs a run needs and composes the adapter's command line from them. For claude
 * its CLI is looked up first, and its absence ends the launch before a package runner is sought;
 * codex needs only the runner. The runtime probe is independent of this and prefers node over bun.
 */
#include "agent_run/launch.hpp"

#include "agent_run/events.hpp"
#include "process/locator.hpp"

namespace vexlor::agent_run {

std::optional<AgentKind> parse_agent_kind(std::string_view agent) {
  if (agent == "claude") return AgentKind::Claude;
  if (agent == "codex") return AgentKind::Codex;
  return std::nullopt;
}

Result<AdapterCommand> agent_adapter_command(AgentKind agent) {
  const std::string package(agent == AgentKind::Claude ? kClaudeAdapterPackage : kCodexAdapterPackage);
  // npx counts only when node is found too; if either is missing the search falls through to bun,
  // which runs the package with "x" instead of "-y".
  if (process::find_executable("node")) {
    if (auto npx = process::find_executable("npx")) return AdapterCommand{*npx, {"-y", package}};
  }
  if (auto bun = process::find_executable("bun")) return AdapterCommand{*bun, {"x", package}};
  return fail(AppError::message("Node.js or Bun is required to run the agent"));
}

Result<AgentLaunch> resolve_agent_launch_blocking(AgentKind agent) {
  std::optional<std::string> claude;
  if (agent == AgentKind::Claude) {
    claude = process::find_executable("claude");
    if (!claude) return fail(AppError::message("claude CLI not found on this machine"));
  }
  auto command = agent_adapter_command(agent);
  if (!command) return fail(command.error());
  return AgentLaunch{std::move(command->program), std::move(command->args), std::move(claude)};
}

JsRuntimeStatus detect_js_runtime_blocking() {
  if (auto node = process::find_executable("node")) return {true, "node", *node};
  if (auto bun = process::find_executable("bun")) return {true, "bun", *bun};
  // With neither runtime, kind and path stay empty, which the JSON writes as null.
  return {};
}

std::string to_json_js_runtime_status(const JsRuntimeStatus& status) {
  Json j = Json::object();
  j["found"] = status.found;
  j["kind"] = status.kind ? Json(*status.kind) : Json(nullptr);
  j["path"] = status.path ? Json(*status.path) : Json(nullptr);
  return dump_json(j);
}

}  // namespace vexlor::agent_run
