#pragma once
// The MCP handler of one session (`LocalMcpServer`): server information, the
// request dispatch with its fixed answers, and the six vault tools.

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "local_mcp/params.hpp"
#include "local_mcp/schemas.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::local_mcp {

// The few vault-store operations the tools need. Each one runs where the tool
// says: the first four on the blocking pool, `read_document_nowait` and
// `resolve_vault_dir` on the task.
struct VaultAccess {
  std::function<Result<Json>()> list_vaults;  // a JSON array of LocalVault objects
  std::function<Result<std::vector<std::string>>(const std::string& vault)> list_documents;
  std::function<Result<std::string>(const std::string& vault, const std::string& path)> read_document;
  // The text `read_document` would answer, read without waiting, on the
  // calling task; nothing when the read could wait or would not simply succeed
  // (then `read_document` runs on the blocking pool). May be empty: every
  // read then goes to the pool.
  std::function<std::optional<std::string>(const std::string& vault, const std::string& path)> read_document_nowait;
  std::function<Status(const std::string& vault, const std::string& path, const std::string& markdown)>
      write_document;
  std::function<Result<std::filesystem::path>(const std::string& vault)> resolve_vault_dir;
};

// Sends an application event to every window (the shell wires it).
using EventEmitter = std::function<Status(std::string_view event, const Json& payload)>;
// Shows a folder in the system file manager (the shell's opener).
using FolderRevealer = std::function<Status(const std::string& folder)>;

struct ToolServices {
  Runtime* runtime = nullptr;
  VaultAccess vault;
  EventEmitter emit;
  FolderRevealer reveal;
};

// A JSON-RPC error object (never with "data" here).
struct McpError {
  int code = 0;
  std::string message;
  friend bool operator==(const McpError&, const McpError&) = default;
};

using McpOutcome = std::expected<Json, McpError>;

inline constexpr std::string_view kServerName = "vexlor-local";
inline constexpr std::string_view kServerVersion = "0.7.1";
inline constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";
inline constexpr std::string_view kInstructions =
    "Local tools for the Vexlor desktop app: read/write cloned vault docs and open them in the app.";

// The version a client asked for when it is one we know, else the default.
std::string_view negotiate_protocol_version(const Json& initialize_params);

// What `initialize` answers (with the negotiated version).
Json server_info(std::string_view protocol_version);

struct ToolInvocation;
class LocalMcpServer;

// One row of the tool table: the definition sent in "tools/list" and the call.
struct ToolEntry {
  std::string name;
  Json definition;
  std::function<asio::awaitable<McpOutcome>(ToolInvocation)> call;
  // Does the call's work at once when it needs no waiting, or answers nothing
  // and leaves it to `call`. Empty for tools that always wait.
  std::function<std::optional<McpOutcome>(const ToolInvocation&)> call_now;
};

struct ToolInvocation {
  const LocalMcpServer* server = nullptr;
  std::string name;
  Json arguments;  // null when the request carried none
};

// The six tools, in their order of declaration; built once and shared.
const std::vector<ToolEntry>& tool_router();
// A copy of one tool's definition by exact name, or nothing.
std::optional<Json> get_tool(std::string_view name);

class LocalMcpServer {
 public:
  explicit LocalMcpServer(std::shared_ptr<const ToolServices> services) : services_(std::move(services)) {}

  [[nodiscard]] const ToolServices& services() const { return *services_; }

  // Answers one client request (after the session was opened).
  [[nodiscard]] asio::awaitable<McpOutcome> dispatch_request(std::string method, Json params) const;

  // The two branches of the dispatch with work of their own.
  [[nodiscard]] static Json list_tools();
  [[nodiscard]] asio::awaitable<McpOutcome> call_tool(Json params) const;
  // The answer of "tools/call" with these params when the tool can give it
  // without waiting (a small document already in memory), else nothing: then
  // `dispatch_request` runs the call as a task of its own.
  [[nodiscard]] std::optional<McpOutcome> call_tool_now(const Json& params) const;

 private:
  std::shared_ptr<const ToolServices> services_;
};

std::unique_ptr<LocalMcpServer> new_local_mcp_server(std::shared_ptr<const ToolServices> services);

}  // namespace vexlor::local_mcp
