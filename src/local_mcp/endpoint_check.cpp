#include "local_mcp/endpoint_check.hpp"

#include <algorithm>
#include <string>

namespace vexlor::local_mcp {
namespace {

constexpr std::string_view kPathEnd = "/functions/v1/mcp";

bool endpoint_ok(std::string_view endpoint) {
  bool https = false;
  std::string_view rest;
  if (endpoint.starts_with("https://")) {
    https = true;
    rest = endpoint.substr(8);
  } else if (endpoint.starts_with("http://")) {
    rest = endpoint.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (https ? host.empty() : (host != "localhost" && host != "127.0.0.1")) return false;
  return endpoint.ends_with(kPathEnd);
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool token_ok(std::string_view token) {
  return token.size() > 10 && token.starts_with(kPatPrefix) &&
         std::none_of(token.begin(), token.end(), [](char c) { return is_space(static_cast<unsigned char>(c)); });
}

}  // namespace

Status validate_mcp_endpoint(std::string_view endpoint, std::string_view token) {
  if (!endpoint_ok(endpoint)) return fail(AppError::message("unsupported MCP endpoint: " + std::string(endpoint)));
  if (!token_ok(token)) return fail(AppError::message("invalid Vexlor PAT"));
  return ok();
}

}  // namespace vexlor::local_mcp
