/*
 * Decides whether a cloud MCP endpoint and its access token have an acceptable form. The address
 * is taken apart with string views: https may name any non-empty host, plain http only this
 * machine, and the path ending is fixed. The token must carry the known prefix and hold no Unicode
 * white space, which takes a small UTF-8 decoder.
 */
#include "local_mcp/endpoint_check.hpp"

#include <cstdint>
#include <string>

namespace vexlor::local_mcp {
namespace {

constexpr std::string_view kRequiredEnding = "/functions/v1/mcp";

bool endpoint_ok(std::string_view endpoint) {
  std::string_view rest;
  bool secure = false;
  if (endpoint.starts_with("https://")) {
    secure = true;
    rest = endpoint.substr(8);
  } else if (endpoint.starts_with("http://")) {
    rest = endpoint.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  // User information is refused because the host below is cut at the first ':';
  // "localhost:x@other" would otherwise pass as "localhost" although it names "other".
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (secure) {
    if (host.empty()) return false;
  } else if (host != "localhost" && host != "127.0.0.1") {
    return false;
  }
  return endpoint.ends_with(kRequiredEnding);
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes UTF-8; a byte that starts no well-formed sequence reads as U+FFFD.
bool holds_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = b0 < 0x80 ? b0 : 0xFFFDu;
    std::size_t len = 1;
    if (b0 >= 0xC0 && b0 < 0xE0) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      len = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
      len = 4;
      cp = b0 & 0x07u;
    }
    bool valid = len == 1 || i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: 0xC2 0xA0 starts as 2 and becomes (2 << 6) | 0x20 =
      // 0xA0, a no-break space.
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (!valid) {
      cp = 0xFFFD;
      // Moves on by one byte only, so white space right after a broken lead byte is still seen.
      len = 1;
    }
    if (is_white_space(cp)) return true;
    i += len;
  }
  return false;
}

}  // namespace

Status validate_mcp_endpoint(std::string_view endpoint, std::string_view token) {
  if (!endpoint_ok(endpoint)) {
    return fail(AppError::message("unsupported MCP endpoint: " + std::string(endpoint)));
  }
  if (!token.starts_with(kPatPrefix) || holds_white_space(token)) {
    return fail(AppError::message("invalid Vexlor PAT"));
  }
  return ok();
}

}  // namespace vexlor::local_mcp
