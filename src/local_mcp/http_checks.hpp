#pragma once
// The checks made on a request's raw header block before anything parses it:
// the bearer token (the first `Authorization` header, byte for byte), the
// `Host` header and the `Origin` header. Pure functions over the bytes as they arrived.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::local_mcp {

// The value of the first header named `name` (any letter case) in a raw
// header block, with only the blanks between the colon and the value skipped:
// nothing is trimmed at its end and nothing is decoded.
std::optional<std::string_view> first_header_value(std::string_view header_block, std::string_view name);

// True only when the first `Authorization` header equals `expected` exactly,
// compared in constant time over the expected length.
bool bearer_matches(std::string_view header_block, std::string_view expected);

// The transport's host check: nothing when the request may go on, else the
// status and text of the refusal.
struct HostRefusal {
  int status = 0;
  std::string_view text;
};
std::optional<HostRefusal> check_host(std::optional<std::string_view> host_header);

// Every value of the headers named `name`, in order, as `first_header_value`
// reads them.
std::vector<std::string_view> header_values(std::string_view header_block, std::string_view name);

// The host check over a whole header block: a second `Host` header is a 400,
// and each `Origin` header must be an http or https origin on a loopback host
// (else 403, "null" included).
std::optional<HostRefusal> check_origin_and_host(std::string_view header_block);

}  // namespace vexlor::local_mcp
