#pragma once
// The loopback MCP endpoint: an HTTP/1.1 server on 127.0.0.1 (Beast's parser
// over our own reads, so the bearer check sees the raw header bytes) carrying
// the MCP streamable HTTP transport with sessions.

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "local_mcp/state.hpp"
#include "local_mcp/tools.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vexlor::local_mcp {

struct EndpointSettings {
  std::chrono::milliseconds session_idle{std::chrono::seconds(300)};
  std::chrono::milliseconds initialize_limit{std::chrono::seconds(60)};
  std::size_t session_queue = 16;
  std::chrono::milliseconds keep_alive{std::chrono::seconds(15)};
  std::chrono::milliseconds retry{std::chrono::seconds(3)};
  // How long a client may take to send one whole request, and its header
  // block (also the longest a connection may wait idle between requests).
  std::chrono::milliseconds request_read_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds header_read_limit{std::chrono::seconds(10)};
  // Connections beyond this many are closed as soon as they are accepted.
  std::size_t max_connections = 128;
  // An "initialize" that would open a session beyond this many is refused,
  // and so is one whose parameters (the client information the session
  // keeps) are larger than `client_info_limit` bytes as compact JSON.
  std::size_t max_sessions = 32;
  std::size_t client_info_limit = 64 * 1024;
  std::chrono::milliseconds reap_interval{std::chrono::seconds(1)};
  std::size_t header_limit = 16 * 1024;
  std::size_t body_limit = 16 * 1024 * 1024;
};

class Endpoint;

// Makes the token and starts the listening task; the task binds 127.0.0.1 on
// a port the system picks and publishes port and token in `state` before it
// accepts the first connection. Fails only when no token could be made.
Result<std::shared_ptr<Endpoint>> start_endpoint(Runtime& runtime, std::shared_ptr<LocalMcpState> state,
                                                 ToolServices services, EndpointSettings settings = {});

// The start-up entry, over the vault store of `app_data_dir`, with the
// shell's event emission (`local-mcp:open` to every window) and its folder
// opener. The endpoint runs until `stop_endpoint` or the end of the process.
Result<std::shared_ptr<Endpoint>> start_local_mcp_server(Runtime& runtime, std::shared_ptr<LocalMcpState> state,
                                                         const std::filesystem::path& app_data_dir, EventEmitter emit,
                                                         FolderRevealer reveal);

// Stops accepting, closes every connection and session. For tests and tools
// that must end cleanly; the application never stops its endpoint.
void stop_endpoint(const std::shared_ptr<Endpoint>& endpoint);

}  // namespace vexlor::local_mcp
