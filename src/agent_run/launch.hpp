#pragma once
// The adapter command line of a run (which JavaScript package runner, which
// pinned adapter package) and the probe for a JavaScript runtime.

#include "core/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::agent_run {

enum class AgentKind { Claude, Codex };

// "claude" or "codex", byte for byte.
std::optional<AgentKind> parse_agent_kind(std::string_view agent);

inline constexpr std::string_view kClaudeAdapterPackage = "@agentclientprotocol/claude-agent-acp@0.64.2";
inline constexpr std::string_view kCodexAdapterPackage = "@agentclientprotocol/codex-acp@1.1.9";

struct AdapterCommand {
  std::string program;             // full path of npx or bun
  std::vector<std::string> args;   // "-y" or "x", then the package
};

struct AgentLaunch {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> claude_executable;  // agent claude only
};

struct JsRuntimeStatus {
  bool found = false;
  std::optional<std::string> kind;  // "node" or "bun"
  std::optional<std::string> path;
};

// Blocking: each look-up may take up to the locator's limit.
Result<AdapterCommand> agent_adapter_command(AgentKind agent);
Result<AgentLaunch> resolve_agent_launch_blocking(AgentKind agent);
JsRuntimeStatus detect_js_runtime_blocking();

// {"found":…,"kind":…,"path":…}, compact, absent values as null.
std::string to_json_js_runtime_status(const JsRuntimeStatus& status);

}  // namespace vexlor::agent_run
