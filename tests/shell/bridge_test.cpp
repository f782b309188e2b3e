/*
 * Covers the text that crosses between a page and the program. Incoming calls are parsed into an
 * id, a command and arguments, or refused as a whole; page addresses are compared with the app's
 * origin; and the bridge scripts are built with the origin and window label filled in.
 */
#include "shell/app.hpp"
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

using namespace vexlor::shell;

TEST(Bridge, ParsesWellFormedCalls) {
  auto call = parse_page_call(R"({"id":7,"cmd":"sync_vault","args":{"vaultName":"a","onEvent":{"__channel__":3}}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->cmd, "sync_vault");
  EXPECT_EQ(call->args["onEvent"]["__channel__"], 3);
  // Key order of the arguments is kept.
  EXPECT_EQ(call->args.begin().key(), "vaultName");
  auto no_args = parse_page_call(R"({"id":1,"cmd":"list_vaults"})");
  ASSERT_TRUE(no_args);
  // A call without arguments still yields an object, so code behind the parser need not handle
  // null.
  EXPECT_TRUE(no_args->args.is_object());
}

TEST(Bridge, RefusesMalformedCalls) {
  // The id has to be an integer, so "1" and 1.5 are both refused, and arguments that are present
  // have to be an object, not a list.
  for (const char* text : {"", "[]", "{\"id\":\"1\",\"cmd\":\"x\"}", "{\"id\":1}", "{\"id\":1,\"cmd\":2}",
                           "{\"id\":1,\"cmd\":\"x\",\"args\":[1]}", "{\"id\":1.5,\"cmd\":\"x\"}", "{"}) {
    EXPECT_FALSE(parse_page_call(text)) << text;
  }
}

TEST(Bridge, RefusesCallsNestedTooDeep) {
  // The brackets are balanced, so the first text is valid JSON and is refused for its depth alone.
  // Recursion over 100,000 levels could exhaust the stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_FALSE(parse_page_call(R"({"id":1,"cmd":"x","args":{"a":)" + deep + "}}"));
  EXPECT_FALSE(parse_page_call(std::string(100'000, '{')));
}

TEST(Bridge, AppPagesAreThoseOfTheOriginOnly) {
  EXPECT_TRUE(is_app_page("vexlor-app://localhost/index.html", kAppOrigin));
  EXPECT_TRUE(is_app_page("vexlor-app://localhost/#/call/x", kAppOrigin));
  EXPECT_FALSE(is_app_page("vexlor-app://localhost.evil.com/index.html", kAppOrigin));
  // The origin must be followed by a slash. Comparing the bare prefix would also accept the longer
  // host name in the line above.
  EXPECT_FALSE(is_app_page("vexlor-app://localhost", kAppOrigin));
  EXPECT_FALSE(is_app_page("https://localhost/index.html", kAppOrigin));
  EXPECT_FALSE(is_app_page("", kAppOrigin));
}

TEST(Bridge, ScriptsCarryTheOriginAndLabelAsLiterals) {
  const auto main = bridge_main_script(kAppOrigin, "call-\"x\"");
  EXPECT_NE(main.find("const ORIGIN = \"vexlor-app://localhost\";"), std::string::npos);
  // Quotes in the label are escaped, so it cannot end the script's string literal early.
  EXPECT_NE(main.find("windowLabel: \"call-\\\"x\\\"\""), std::string::npos);
  EXPECT_EQ(main.find("__LABEL__"), std::string::npos);
  const auto relay = bridge_relay_script(kAppOrigin);
  EXPECT_NE(relay.find("messageHandlers.vexlor"), std::string::npos);
}
