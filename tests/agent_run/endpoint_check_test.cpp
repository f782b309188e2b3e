#include "local_mcp/endpoint_check.hpp"

#include <gtest/gtest.h>

namespace vexlor::local_mcp {
namespace {

constexpr std::string_view kPat = "vexlor_pat_abcdef";

TEST(EndpointCheck, Endpoints) {
  for (const char* ok : {"https://x.example.com/functions/v1/mcp", "https://x.example.com:8443/functions/v1/mcp",
                         "http://localhost:54321/functions/v1/mcp", "http://127.0.0.1/functions/v1/mcp"}) {
    EXPECT_TRUE(validate_mcp_endpoint(ok, kPat)) << ok;
  }
  for (const char* bad :
       {"http://example.com/functions/v1/mcp", "https://user@x.example.com/functions/v1/mcp",
        "http://localhost@evil.com/functions/v1/mcp", "https:///functions/v1/mcp", "https://x.example.com/mcp",
        "ftp://x/functions/v1/mcp", "http://localhost.evil.com/functions/v1/mcp", "HTTPS://x/functions/v1/mcp"}) {
    EXPECT_EQ(validate_mcp_endpoint(bad, kPat).error(), AppError::message("unsupported MCP endpoint: " + std::string(bad)))
        << bad;
  }
}

TEST(EndpointCheck, TokensAfterTheEndpoint) {
  const std::string endpoint = "https://x/functions/v1/mcp";
  for (const char* bad : {"vexlor_pat", "other_pat_abcdef", "vexlor_pat_ab cd", "vexlor_pat_ab\tcd", ""}) {
    EXPECT_EQ(validate_mcp_endpoint(endpoint, bad).error(), AppError::message("invalid Vexlor PAT")) << bad;
  }
  EXPECT_TRUE(validate_mcp_endpoint(endpoint, "vexlor_pat_x"));
  // The endpoint is checked first.
  EXPECT_EQ(validate_mcp_endpoint("x", "bad").error().text, "unsupported MCP endpoint: x");
}

}  // namespace
}  // namespace vexlor::local_mcp
