/*
 * Checks the raw headers of an HTTP request for the bearer value and for a Host or Origin that
 * lies outside this machine. One walker goes through the header block, and the lookups either stop
 * it at the first match or let it collect every match. The Host and Origin checks rest on the same
 * classifier of authorities, and an empty optional from them means acceptance. Header values are
 * returned as views into the block, so the block must outlive them.
 */
#include "local_mcp/http_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexlor::local_mcp {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool visible_ascii_or_tab(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

// Calls `fn` with each value of the header `name` in the raw block, in order
// (leading blanks removed, nothing else changed), until it answers false.
template <class Fn>
void for_each_header_value(std::string_view block, std::string_view name, Fn fn) {
  // Skip the request line.
  std::size_t pos = block.find("\r\n");
  if (pos == std::string_view::npos) return;
  pos += 2;
  while (pos < block.size()) {
    const std::size_t end = block.find("\r\n", pos);
    const std::string_view line = block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // The empty line ends the headers; a body behind it is never read as header lines.
    if (line.empty()) return;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      if (!fn(value)) return;
    }
    // A last line without CRLF has been examined by now, so a block that stops there still yields
    // its value.
    if (end == std::string_view::npos) return;
    pos = end + 2;
  }
}

}  // namespace

std::optional<std::string_view> first_header_value(std::string_view block, std::string_view name) {
  std::optional<std::string_view> first;
  for_each_header_value(block, name, [&](std::string_view value) {
    first = value;
    return false;
  });
  return first;
}

// Only the first Authorization header counts, and its whole value is compared, so `expected` has
// to include the scheme word. Letter case matters, and one trailing blank changes the length and
// fails.
bool bearer_matches(std::string_view block, std::string_view expected) {
  const auto value = first_header_value(block, "authorization");
  if (!value || !visible_ascii_or_tab(*value)) return false;
  // Constant time over the expected value: every byte is looked at whatever
  // the first difference, and a length difference is folded in.
  std::uint8_t diff = value->size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Past the end of a short value a NUL stands in, which keeps the index in range; the length
    // bit in `diff` already settles the result.
    const char got = i < value->size() ? (*value)[i] : '\0';
    diff = static_cast<std::uint8_t>(diff | static_cast<std::uint8_t>(got ^ expected[i]));
  }
  return diff == 0;
}

namespace {

enum class Authority { Loopback, Foreign, Invalid };

// A `host[:port]` authority (an IPv6 address in brackets) naming this machine's
// loopback interface, another host, or nothing well formed.
Authority classify_authority(std::string_view host) {
  if (host.empty()) return Authority::Invalid;
  std::string_view name;
  std::string_view port;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return Authority::Invalid;
    // For "[::1]:8080", `close` is 4, so the name is the 3 characters "::1" and `after` is
    // ":8080".
    name = host.substr(1, close - 1);
    const std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Authority::Invalid;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
    // A second colon means an IPv6 address without brackets: "::1" splits into an empty name and
    // the port ":1".
    if (port.find(':') != std::string_view::npos) return Authority::Invalid;
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5) {
    return Authority::Invalid;
  }
  if (name.empty()) return Authority::Invalid;
  if (iequals(name, "localhost") || name == "127.0.0.1" || name == "::1") return Authority::Loopback;
  return Authority::Foreign;
}

std::string_view trim_end(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

std::vector<std::string_view> header_values(std::string_view block, std::string_view name) {
  std::vector<std::string_view> values;
  for_each_header_value(block, name, [&](std::string_view value) {
    values.push_back(value);
    return true;
  });
  return values;
}

std::optional<HostRefusal> check_host(std::optional<std::string_view> host_header) {
  if (!host_header) return HostRefusal{400, "Bad Request: missing Host header"};
  const std::string_view host = trim_end(*host_header);
  // The lower bound 0x21 shuts out blanks inside the value; those at its end are gone already. An
  // empty value passes here and is refused as Invalid below.
  if (!std::all_of(host.begin(), host.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E;
      })) {
    return HostRefusal{400, "Bad Request: Invalid Host header encoding"};
  }
  switch (classify_authority(host)) {
    case Authority::Loopback: return std::nullopt;
    case Authority::Invalid: return HostRefusal{400, "Bad Request: Invalid Host header"};
    case Authority::Foreign: break;
  }
  return HostRefusal{403, "Forbidden: Host header is not allowed"};
}

std::optional<HostRefusal> check_origin_and_host(std::string_view header_block) {
  const auto hosts = header_values(header_block, "host");
  // Two Host lines would leave it open which one counts, so they are refused even when they agree.
  if (hosts.size() > 1) return HostRefusal{400, "Bad Request: duplicate Host header"};
  if (auto refusal = check_host(hosts.empty() ? std::nullopt : std::optional(hosts.front()))) return refusal;
  // A page in a browser names its origin; only pages served from this
  // machine's loopback interface may reach the endpoint.
  for (std::string_view origin : header_values(header_block, "origin")) {
    // Without an Origin header this loop does not run and the request passes; with several, each
    // one has to pass.
    origin = trim_end(origin);
    std::string_view authority;
    if (origin.starts_with("http://")) {
      authority = origin.substr(7);
    } else if (origin.starts_with("https://")) {
      authority = origin.substr(8);
    } else {
      // This also refuses the literal "null" that browsers send for opaque origins.
      return HostRefusal{403, "Forbidden: Origin is not allowed"};
    }
    // Nothing behind the authority is cut off, so a rest of "localhost/x" is taken as a name and
    // counts as Foreign.
    if (classify_authority(authority) != Authority::Loopback) return HostRefusal{403, "Forbidden: Origin is not allowed"};
  }
  return std::nullopt;
}

}  // namespace vexlor::local_mcp
