#include "claude/claude_cli.hpp"

#include "local_mcp/endpoint_check.hpp"
#include "process/locator.hpp"
#include "process/runner.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace vexlor::claude {
namespace {

constexpr std::chrono::seconds kClaudeLimit{30};

// Two registrations at once would interleave their remove and add runs on
// the tool's configuration.
std::mutex registration_mutex;

Result<std::string> run_claude(const std::string& program, std::vector<std::string> args) {
  return process::run_with_timeout(process::ProcessDescription{program, std::move(args), {}, {}, {}}, kClaudeLimit,
                                   program, process::Wording::Program);
}

}  // namespace

ClaudeCliStatus detect_claude_cli_blocking() {
  ClaudeCliStatus status;
  auto program = process::find_executable("claude");
  if (!program) return status;
  status.found = true;
  status.path = *program;
  if (auto version = run_claude(*program, {"--version"})) status.version = std::move(*version);
  return status;
}

std::string to_json_claude_cli_status(const ClaudeCliStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["found"] = status.found;
  j["path"] = status.path ? nlohmann::ordered_json(*status.path) : nlohmann::ordered_json(nullptr);
  j["version"] = status.version ? nlohmann::ordered_json(*status.version) : nlohmann::ordered_json(nullptr);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "[redacted]");
    at += 10;
  }
  return text;
}

Result<std::string> claude_mcp_add(std::string_view name, std::string_view url, std::string_view token) {
  std::lock_guard lock(registration_mutex);
  auto program = process::find_executable("claude");
  if (!program) return fail(AppError::message("claude CLI not found on this machine"));
  (void)run_claude(*program, {"mcp", "remove", "--scope", "user", std::string(name)});
  // The tool documents no way to register a server's headers other than its
  // command line (`--header`, or `add-json` with the JSON as an argument):
  // nothing is read from standard input, and the `${VAR}` expansion of its
  // project files would need the variable in every later session of the
  // user's. So the token is in this one short call's arguments and in no
  // other run: the removal above carries nothing secret.
  auto added = run_claude(*program, {"mcp", "add", "--scope", "user", "--transport", "http", std::string(name),
                                     std::string(url), "--header", "Authorization: Bearer " + std::string(token)});
  if (!added) {
    AppError error = added.error();
    error.text = redact(std::move(error.text), token);
    return fail(std::move(error));
  }
  return redact(std::move(*added), token);
}

Result<std::string> register_claude_mcp_blocking(std::string_view endpoint, std::string_view token) {
  if (auto valid = local_mcp::validate_mcp_endpoint(endpoint, token); !valid) return fail(valid.error());
  return claude_mcp_add(kCloudServerName, endpoint, token);
}

std::string local_mcp_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

Result<std::string> register_local_mcp_blocking(const local_mcp::LocalMcpInfo& info) {
  return claude_mcp_add(kLocalServerName, local_mcp_address(info.port), info.token);
}

}  // namespace vexlor::claude
