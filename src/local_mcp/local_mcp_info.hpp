#pragma once
// What the loopback MCP server publishes once it listens: its port and the
// bearer token its clients must present (new at every program start).

#include <cstdint>
#include <string>

namespace vexlor::local_mcp {

struct LocalMcpInfo {
  std::string token;
  std::uint16_t port = 0;
};

}  // namespace vexlor::local_mcp
