#pragma once
// The check of a cloud MCP endpoint and its personal access token, made before
// either is handed to an agent or to Claude Code. Pure: no network access.

#include "core/app_error.hpp"

#include <string_view>

namespace vexlor::local_mcp {

// The prefix the cloud service gives its personal access tokens.
inline constexpr std::string_view kPatPrefix = "vexlor_pat_";

// The endpoint first ("unsupported MCP endpoint: {endpoint}"), then the token
// ("invalid Vexlor PAT"); both errors are `Message`.
Status validate_mcp_endpoint(std::string_view endpoint, std::string_view token);

}  // namespace vexlor::local_mcp
