#include "agent_run/handlers.hpp"
#include "agent_run/launch.hpp"
#include "agent_run/registry.hpp"
#include "agent_run/run.hpp"
#include "agent_run/session.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace vexlor::agent_run {
namespace {

class ListChannel : public Channel {
 public:
  bool send(const Json& message) override {
    sent.push_back(message.dump());
    return true;
  }
  std::vector<std::string> sent;
};

TEST(Events, MembersInOrderKindFirst) {
  EXPECT_EQ(event::status("starting").dump(), R"({"kind":"status","status":"starting"})");
  EXPECT_EQ(event::config_options(nullptr).dump(), R"({"kind":"config_options","configOptions":null})");
  EXPECT_EQ(event::result("end_turn").dump(), R"({"kind":"result","stopReason":"end_turn"})");
  EXPECT_EQ(event::exit(true).dump(), R"({"kind":"exit","stopped":true,"code":null})");
  EXPECT_EQ(event::permission_request("pr-1", "Tool", std::nullopt, Json::array()).dump(),
            R"({"kind":"permission_request","id":"pr-1","title":"Tool","toolCallId":null,"options":[]})");
}

TEST(Events, AcpErrorText) {
  EXPECT_EQ(acp_error_text({-32603, "boom", std::nullopt}), "boom");
  EXPECT_EQ(acp_error_text({-32603, "", std::nullopt}), "-32603");
  EXPECT_EQ(acp_error_text({-32603, "bad", Json("x")}), "bad: \"x\"");
  EXPECT_EQ(acp_error_text({-5, "", Json{{"a", 1}}}), "-5: {\n  \"a\": 1\n}");
}

TEST(ConfigOptions, ModelIsOffered) {
  const Json options = Json::parse(R"([
    {"id":"mode","options":[{"value":"m-x"}]},
    {"id":"model","options":[{"value":"m-1"},{"name":"group","options":[{"options":[{"value":"m-deep"}]}]},{"value":7}]},
    {"id":"model","options":[{"value":"m-2"}]}])");
  EXPECT_TRUE(model_is_offered(options, "m-1"));
  EXPECT_TRUE(model_is_offered(options, "m-deep"));
  EXPECT_TRUE(model_is_offered(options, "m-2"));
  EXPECT_FALSE(model_is_offered(options, "m-x"));
  EXPECT_FALSE(model_is_offered(options, "7"));
  EXPECT_FALSE(model_is_offered(options, "M-1"));
  EXPECT_FALSE(model_is_offered(nullptr, "m-1"));
  EXPECT_FALSE(model_is_offered(Json::object(), "m-1"));
  EXPECT_FALSE(model_is_offered(Json::array(), "m-1"));
  EXPECT_FALSE(model_is_offered(Json::parse(R"([{"id":"Model","options":[{"value":"m-1"}]}])"), "m-1"));
  EXPECT_FALSE(options_contain_value(Json::parse(R"([{"value":12}])"), "12"));
}

TEST(SessionHelpers, AuthIdsAndStopReasons) {
  EXPECT_EQ(auth_method_ids(Json::parse(R"([{"id":"A"},{},{"id":3},{"id":"B"}])")),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(auth_method_ids(Json::array()).empty());
  EXPECT_TRUE(auth_method_ids(nullptr).empty());
  for (const char* r : {"end_turn", "max_tokens", "max_turn_requests", "refusal", "cancelled"}) {
    EXPECT_EQ(stop_reason_name(Json(r)), r);
  }
  EXPECT_FALSE(stop_reason_name(Json("error")).has_value());
  EXPECT_FALSE(stop_reason_name(Json(1)).has_value());
}

TEST(SessionHelpers, SessionNewParameters) {
  SessionInputs inputs;
  inputs.cwd = "/v/main";
  inputs.mcp_servers.push_back({"vexlor", "https://x/functions/v1/mcp", {{"Authorization", "Bearer t"}}});
  EXPECT_EQ(build_session_meta(inputs).dump(),
            R"({"cwd":"/v/main","mcpServers":[{"type":"http","name":"vexlor","url":"https://x/functions/v1/mcp",)"
            R"("headers":[{"name":"Authorization","value":"Bearer t"}]}],"_meta":{"claudeCode":{"options":{"settingSources":[]}}}})");
  inputs.additional_dirs = {"/v/a", "/v/b"};
  EXPECT_EQ(build_session_meta(inputs)["additionalDirectories"].dump(), R"(["/v/a","/v/b"])");
}

TEST(Launch, EnvironmentAndStatusJson) {
  EXPECT_TRUE(adapter_environment(std::nullopt, std::nullopt).empty());
  const auto env = adapter_environment("tok", "/usr/bin/claude");
  ASSERT_EQ(env.size(), 7u);
  EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"VEXLOR_GIT_TOKEN", "tok"}));
  EXPECT_EQ(env[5].second, R"(!f() { echo "username=x-access-token"; echo "password=$VEXLOR_GIT_TOKEN"; }; f)");
  EXPECT_EQ(env[5].second.size(), 78u);
  EXPECT_EQ(env[6], (std::pair<std::string, std::string>{"CLAUDE_CODE_EXECUTABLE", "/usr/bin/claude"}));
  EXPECT_EQ(to_json_js_runtime_status({}), R"({"found":false,"kind":null,"path":null})");
  EXPECT_EQ(to_json_js_runtime_status({true, "bun", "/x/bun"}), R"({"found":true,"kind":"bun","path":"/x/bun"})");
  EXPECT_EQ(kClaudeAdapterPackage.size(), 44u);
  EXPECT_EQ(kCodexAdapterPackage.size(), 36u);
  EXPECT_FALSE(parse_agent_kind("Claude").has_value());
}

TEST(Registry, CommandErrors) {
  AgentRuns runs;
  EXPECT_EQ(interrupt_agent_chat(runs, "r1").error(), AppError::message("no active run: r1"));
  EXPECT_EQ(stop_agent_run(runs, "").error().display(), "no active run: ");

  auto inbox = std::make_shared<LoopInbox>();
  auto pending = std::make_shared<PendingPermissions>();
  (*runs.runs->lock())->emplace("r1", AgentRunHandle{make_command_sender(inbox), pending});
  EXPECT_TRUE(send_agent_chat_message(runs, "r1", "a"));
  EXPECT_TRUE(set_agent_chat_config(runs, "r1", "model", "m"));
  EXPECT_EQ(answer_permission(runs, "r1", "pr-9", "x").error(), AppError::message("no pending permission: pr-9"));

  inbox->close();
  EXPECT_EQ(send_agent_chat_message(runs, "r1", "b").error(), AppError::other("agent run is no longer active"));

  (*pending->lock()).poison();
  EXPECT_EQ(answer_permission(runs, "r1", "pr-1", "x").error(), AppError::other("pending permissions lock poisoned"));
  (*runs.runs->lock()).poison();
  EXPECT_EQ(send_agent_chat_message(runs, "r1", "c").error(), AppError::other("agent runs lock poisoned"));
  EXPECT_EQ(answer_permission(runs, "r1", "pr-1", "x").error(), AppError::other("agent runs lock poisoned"));
}

TEST(Registry, AnswerGoesToTheWaitingRequestOnce) {
  AgentRuns runs;
  auto pending = std::make_shared<PendingPermissions>();
  (*runs.runs->lock())->emplace("r1", AgentRunHandle{make_command_sender(std::make_shared<LoopInbox>()), pending});
  auto answer = std::make_shared<OneShotState>();
  auto gone = std::make_shared<OneShotState>();
  (*pending->lock())->emplace("pr-1", OneShotSender(answer));
  (*pending->lock())->emplace("pr-2", OneShotSender(gone));
  EXPECT_TRUE(answer_permission(runs, "r1", "pr-1", "not-offered"));
  EXPECT_EQ(answer_permission(runs, "r1", "pr-1", "x").error(), AppError::message("no pending permission: pr-1"));
  gone->abandon();
  EXPECT_EQ(answer_permission(runs, "r1", "pr-2", "x").error(), AppError::other("agent run is no longer active"));
}

TEST(SessionUpdates, RecordToolNamesAndForwardWhole) {
  ToolNameRegistry names;
  auto channel = std::make_shared<ListChannel>();
  const auto update = [&](const char* text) {
    return on_session_update(Json{{"sessionId", "s"}, {"update", Json::parse(text)}}, names, channel);
  };
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call","toolCallId":"t1","_meta":{"claudeCode":{"toolName":"Bash"}}})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Bash");
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1"})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Bash");
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","_meta":{"claudeCode":{"toolName":"Edit"}}})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Edit");
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call","toolCallId":2,"_meta":{"claudeCode":{"toolName":"Read"}}})"));
  EXPECT_EQ((*names.lock())->size(), 1u);
  ASSERT_EQ(channel->sent.size(), 4u);
  EXPECT_EQ(channel->sent[1], R"({"kind":"session_update","update":{"sessionUpdate":"tool_call_update","toolCallId":"t1"}})");

  (*names.lock()).poison();
  auto err = update(R"({"sessionUpdate":"tool_call","toolCallId":"t2","_meta":{"claudeCode":{"toolName":"Read"}}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "tool name registry lock poisoned");
  EXPECT_FALSE(update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"x"}})"));
  EXPECT_EQ(channel->sent.size(), 5u);
}

}  // namespace
}  // namespace vexlor::agent_run
