#pragma once
// What the loopback MCP server publishes once it listens: its port and the
// bearer token its clients must present (new at every program start).

#include <cstdint>
#include <string>

namespace vexlor::local_mcp {

struct LocalMcpInfo {
  std::string token;  // 64 lowercase hexadecimal characters
  std::uint16_t port = 0;

  friend bool operator==(const LocalMcpInfo&, const LocalMcpInfo&) = default;
};

}  // namespace vexlor::local_mcp
