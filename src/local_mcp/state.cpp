/*
 * Holds the server's port and token behind a lock and makes the random token. Readers get an error
 * until something is published and a copy afterwards, so they need no lock while using the values.
 * The token is built in layers: kernel bytes, then the hex digits of a UUID, then two of those
 * joined, with a failure at the lowest layer passed up.
 */
#include "local_mcp/state.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace vexlor::local_mcp {

Result<LocalMcpInfo> local_mcp_info(LocalMcpState& state) {
  auto guard = state.info.lock();
  if (!guard) return fail(AppError::other("local mcp state poisoned"));
  if (!guard->operator*().has_value()) return fail(AppError::other("local MCP server is not ready yet"));
  return *guard->operator*();
}

void publish_local_mcp_info(LocalMcpState& state, LocalMcpInfo info) {
  auto guard = state.info.lock();
  if (!guard) return;
  **guard = std::move(info);
}

Result<std::array<std::uint8_t, 16>> random_bytes16() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // The call may deliver fewer bytes than asked or be interrupted by a signal, so it repeats from
  // `filled` until all 16 are in.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::other("failed to read the system's random source: " +
                                  std::error_code(errno, std::system_category()).message()));
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

Result<std::string> random_uuid_simple() {
  auto bytes = random_bytes16();
  if (!bytes) return fail(bytes.error());
  auto& b = *bytes;
  // A byte 0xAB becomes 0x4B here, and 0xFF at index 8 becomes 0xBF below.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t byte : b) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

Result<std::string> make_endpoint_token() {
  auto first = random_uuid_simple();
  if (!first) return first;
  auto second = random_uuid_simple();
  if (!second) return second;
  return *first + *second;
}

}  // namespace vexlor::local_mcp
