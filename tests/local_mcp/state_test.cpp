/*
 * Checks the rules that guard the local MCP server: its random token, the state that publishes its
 * connection info, and the Bearer, Host and Origin checks made on a request's raw header block. A
 * check that refuses gives back a status and text, and an empty result means allowed. The last
 * test covers the separate rules for an MCP endpoint URL and its access token. The tables set near
 * misses beside valid input, and a failure prints the input that caused it.
 */
#include "local_mcp/endpoint_check.hpp"
#include "local_mcp/http_checks.hpp"
#include "local_mcp/state.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vexlor::local_mcp {
namespace {

// A version 4 UUID without dashes has 32 hex digits, with the version at index 12 and the variant,
// 8 to b, at index 16. In the second UUID these fall at 32 + 12 = 44 and 32 + 16 = 48.
TEST(EndpointToken, IsTwoVersionFourUuidsInLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = make_endpoint_token();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ((*token)[12], '4');
    EXPECT_EQ((*token)[44], '4');
    EXPECT_NE(std::string("89ab").find((*token)[16]), std::string::npos);
    EXPECT_NE(std::string("89ab").find((*token)[48]), std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(LocalMcpState, ReportsNotReadyPublishedAndPoisoned) {
  LocalMcpState state;
  EXPECT_EQ(local_mcp_info(state).error().display(), "local MCP server is not ready yet");
  publish_local_mcp_info(state, {"t", 7});
  EXPECT_EQ(*local_mcp_info(state), (LocalMcpInfo{"t", 7}));
  // The temporary from lock() is gone when this statement ends, before the next call needs the
  // state. From here on the poison outranks the value published above.
  state.info.lock()->poison();
  EXPECT_EQ(local_mcp_info(state).error().display(), "local mcp state poisoned");
  publish_local_mcp_info(state, {"u", 8});  // stores nothing, does not block
}

TEST(BearerCheck, OnlyTheExactFirstHeaderPasses) {
  const std::string token(64, 'a');
  const std::string expected = "Bearer " + token;
  // The entries bring their own line endings, so the one added here forms the blank line that ends
  // the headers.
  auto block = [](std::string headers) { return "POST /mcp HTTP/1.1\r\n" + headers + "\r\n"; };
  struct Case {
    std::string headers;
    bool passes;
  };
  // The header name matches in any case and the space after the colon may be missing, but the
  // value must match byte for byte: no second space, trailing blank or percent-decoding (%61 would
  // be the missing `a`). Where the header is repeated, the first alone decides, for good or bad.
  const Case cases[] = {
      {"Authorization: Bearer " + token + "\r\n", true},
      {"authorization:Bearer " + token + "\r\n", true},
      {"Host: x\r\nAUTHORIZATION: Bearer " + token + "\r\n", true},
      {"", false},
      {"Authorization: bearer " + token + "\r\n", false},
      {"Authorization: Bearer  " + token + "\r\n", false},
      {"Authorization: Bearer " + token + " \r\n", false},
      {"Authorization: Bearer " + token + "\t\r\n", false},
      {"Authorization: Bearer " + token.substr(1) + "%61\r\n", false},
      {"Authorization: Bearer " + token.substr(1) + "\r\n", false},
      {"Authorization: Bearer " + token + "a\r\n", false},
      {"Authorization: Bearer " + std::string(64, 'b') + "\r\nAuthorization: Bearer " + token + "\r\n", false},
      {"Authorization: Bearer " + token + "\r\nAuthorization: nope\r\n", true},
      {"Authorization: Bearer " + token.substr(1) + "\xe9\r\n", false},
      {"X-Authorization: Bearer " + token + "\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bearer_matches(block(c.headers), expected), c.passes) << c.headers;
}

TEST(HostCheck, AllowsTheLoopbackNamesWithAnyPort) {
  struct Case {
    std::optional<std::string_view> host;
    int status;  // 0: allowed
  };
  const Case cases[] = {
      {"127.0.0.1:5000", 0},
      {"localhost", 0},
      {"localhost:1", 0},
      {"[::1]:8080", 0},
      {"[::1]", 0},
      {"evil.example", 403},
      {"127.0.0.2:80", 403},
      {"localhost.evil:80", 403},
      {std::nullopt, 400},
      {"", 400},
      {"local\x01host", 400},
      {"localhost:80:90", 400},
      {"[::1", 400},
  };
  for (const auto& c : cases) {
    const auto refusal = check_host(c.host);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << (c.host ? *c.host : "<none>");
  }
  EXPECT_EQ(check_host("example.com")->text, "Forbidden: Host header is not allowed");
  EXPECT_EQ(check_host(std::nullopt)->text, "Bad Request: missing Host header");
}

TEST(HostCheck, RefusesADuplicateHostAndForeignOrigins) {
  struct Case {
    std::string headers;
    int status;  // 0: allowed
  };
  // A second Host gives 400 even when it repeats the first. A request without Origin passes; one
  // that is present must be http or https on a loopback name, with an optional port and nothing
  // more, so a path, a user part, `null` and an empty value all give 403.
  const Case cases[] = {
      {"Host: 127.0.0.1:5000\r\n", 0},
      {"Host: 127.0.0.1:5000\r\nHost: 127.0.0.1:5000\r\n", 400},
      {"Host: 127.0.0.1\r\nX-Other: 1\r\nhOsT: evil.example\r\n", 400},
      {"Host: evil.example\r\nHost: localhost\r\n", 400},
      {"Host: localhost\r\nOrigin: http://localhost:3000\r\n", 0},
      {"Host: localhost\r\nOrigin: https://127.0.0.1\r\n", 0},
      {"Host: localhost\r\nOrigin: http://[::1]:9\r\n", 0},
      {"Host: localhost\r\nOrigin: https://web.example\r\n", 403},
      {"Host: localhost\r\nOrigin: http://localhost.evil.example\r\n", 403},
      {"Host: localhost\r\nOrigin: http://127.0.0.1@evil.example\r\n", 403},
      {"Host: localhost\r\nOrigin: http://127.0.0.1/path\r\n", 403},
      {"Host: localhost\r\nOrigin: null\r\n", 403},
      {"Host: localhost\r\nOrigin: file://\r\n", 403},
      {"Host: localhost\r\nOrigin: \r\n", 403},
      {"Host: localhost\r\nOrigin: http://localhost\r\nOrigin: https://web.example\r\n", 403},
      {"Host: evil.example\r\nOrigin: http://localhost\r\n", 403},
  };
  for (const auto& c : cases) {
    const std::string block = "POST /mcp HTTP/1.1\r\n" + c.headers + "\r\n";
    const auto refusal = check_origin_and_host(block);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.headers;
  }
  // Host `a` is not an allowed name either, so this text shows that the duplicate is judged first.
  EXPECT_EQ(check_origin_and_host("GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n")->text,
            "Bad Request: duplicate Host header");
  EXPECT_EQ(check_origin_and_host("GET / HTTP/1.1\r\nHost: localhost\r\nOrigin: null\r\n\r\n")->text,
            "Forbidden: Origin is not allowed");
}

TEST(EndpointValidation, FollowsTheSchemeHostPathAndTokenRules) {
  const std::string pat = "vexlor_pat_abc";
  struct Case {
    std::string endpoint;
    bool ok;
  };
  const Case cases[] = {
      {"https://x.supabase.co/functions/v1/mcp", true},
      {"https://x.co:8443/functions/v1/mcp", true},
      {"https://x.co/a/b/functions/v1/mcp", true},
      {"http://localhost/functions/v1/mcp", true},
      {"http://127.0.0.1:54321/functions/v1/mcp", true},
      {"https://[::1]:8443/functions/v1/mcp", true},
      {"https://x.co/a@b/functions/v1/mcp", true},
      {"http://LOCALHOST/functions/v1/mcp", false},
      {"http://127.0.0.2/functions/v1/mcp", false},
      {"http://[::1]/functions/v1/mcp", false},
      {"http://localhost.evil/functions/v1/mcp", false},
      {"https:///functions/v1/mcp", false},
      {"https://:443/functions/v1/mcp", false},
      {"https://user@x.co/functions/v1/mcp", false},
      {"http://u:p@localhost/functions/v1/mcp", false},
      {" https://x.co/functions/v1/mcp", false},
      {"https://x.co/functions/v1/mcp ", false},
      {"HTTPS://x.co/functions/v1/mcp", false},
      {"ftp://x.co/functions/v1/mcp", false},
      {"x.co/functions/v1/mcp", false},
      {"https://x.co/functions/v1/mcp/", false},
      {"https://x.co/functions/v1/mcp?a=1", false},
      {"https://x.co/functions/v1/mcp#f", false},
      {"https://x.co/functions/v1/MCP", false},
      {"http://127.0.0.1", false},
  };
  for (const auto& c : cases) {
    auto r = validate_mcp_endpoint(c.endpoint, pat);
    EXPECT_EQ(r.has_value(), c.ok) << c.endpoint;
    if (!c.ok) {
      EXPECT_EQ(r.error(), AppError::message("unsupported MCP endpoint: " + c.endpoint));
    }
  }
  const std::string good = "https://x.co/functions/v1/mcp";
  EXPECT_TRUE(validate_mcp_endpoint(good, "vexlor_pat_"));
  // Unicode blanks are refused like ASCII ones: the last two entries end in U+00A0 and U+3000. The
  // letter U+00E9 further down passes, so it is not a rule against non-ASCII text.
  for (const std::string bad : {"vexlor_pat", "Vexlor_pat_x", "", "vexlor_pat_a b", "vexlor_pat_a\t",
                                "vexlor_pat_a\n", "vexlor_pat_a\xc2\xa0", "vexlor_pat_\xe3\x80\x80"}) {
    EXPECT_EQ(validate_mcp_endpoint(good, bad).error(), AppError::message("invalid Vexlor PAT")) << bad;
  }
  EXPECT_TRUE(validate_mcp_endpoint(good, "vexlor_pat_\xc3\xa9"));
  // Both arguments are wrong here, and the endpoint error wins because it is checked first.
  EXPECT_EQ(validate_mcp_endpoint("nope", "").error().text, "unsupported MCP endpoint: nope");
}

}  // namespace
}  // namespace vexlor::local_mcp
