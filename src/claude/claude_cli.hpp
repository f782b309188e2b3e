#pragma once
// The Claude Code command-line tool: finding it, its version, and registering
// the cloud and the local MCP servers in its user configuration.

#include "core/app_error.hpp"
#include "local_mcp/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::claude {

struct ClaudeCliStatus {
  bool found = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  friend bool operator==(const ClaudeCliStatus&, const ClaudeCliStatus&) = default;
};

inline constexpr std::string_view kCloudServerName = "vexlor";
inline constexpr std::string_view kLocalServerName = "vexlor-local";

// Never fails: a tool that is missing or whose version run fails is an answer.
ClaudeCliStatus detect_claude_cli_blocking();

// {"found":…,"path":…,"version":…}, compact, null for an absent value.
std::string to_json_claude_cli_status(const ClaudeCliStatus& status);

// Removes any entry of `name` (ignoring the outcome), then adds it with the
// address and the bearer header. Registrations run one at a time; the token
// never appears in what is returned, success or failure.
Result<std::string> claude_mcp_add(std::string_view name, std::string_view url, std::string_view token);

Result<std::string> register_claude_mcp_blocking(std::string_view endpoint, std::string_view token);
Result<std::string> register_local_mcp_blocking(const local_mcp::LocalMcpInfo& info);

// "http://127.0.0.1:{port}/mcp"
std::string local_mcp_address(std::uint16_t port);

// `text` with every occurrence of `secret` replaced by "[redacted]".
std::string redact(std::string text, std::string_view secret);

}  // namespace vexlor::claude
