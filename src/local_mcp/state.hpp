#pragma once
// Where the loopback MCP endpoint publishes its port and bearer token, and the
// token itself: made anew at every start from the kernel's random source.

#include "core/app_error.hpp"
#include "core/poison_lock.hpp"
#include "local_mcp/local_mcp_info.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vexlor::local_mcp {

// Empty until the listener is bound; then the port and token of this process.
class Endpoint;

struct LocalMcpState {
  PoisonLock<std::optional<LocalMcpInfo>> info;
  // The running endpoint; set and cleared on the main thread only (start-up
  // and the end of the event loop).
  std::shared_ptr<Endpoint> endpoint;
};

// A copy of the published info: "local mcp state poisoned" or
// "local MCP server is not ready yet" otherwise (kind Other).
Result<LocalMcpInfo> local_mcp_info(LocalMcpState& state);

// Stores `info` unless the lock is poisoned (then nothing is stored).
void publish_local_mcp_info(LocalMcpState& state, LocalMcpInfo info);

// 16 bytes from getrandom(2); fails rather than fall back to a weaker source.
Result<std::array<std::uint8_t, 16>> random_bytes16();

// A random version-4 UUID in its simple form: 32 lowercase hex digits.
Result<std::string> random_uuid_simple();

// The endpoint token: two simple UUIDs joined (64 characters).
Result<std::string> make_endpoint_token();

}  // namespace vexlor::local_mcp
