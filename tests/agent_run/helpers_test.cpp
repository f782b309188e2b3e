/*
 * Checks the parts an agent run is made of without starting an agent: event JSON, model lookup,
 * session parameters, the adapter's environment, the run registry and the handling of session
 * updates. Many checks compare dumped JSON text, so member order counts as much as the values. The
 * registry tests build run handles by hand, then close an inbox, abandon an answer or poison a
 * lock to reach the failures. The last part makes small git repositories and asks real git for
 * credentials, to see which hosts the token is given to.
 */
#include "agent_run/handlers.hpp"
#include "agent_run/launch.hpp"
#include "agent_run/registry.hpp"
#include "agent_run/run.hpp"
#include "agent_run/session.hpp"

#include "process/runner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace vexlor::agent_run {
namespace {

// Stores messages as dumped text and reports success, so tests can compare exact bytes and count
// what was forwarded. It takes no lock, so it suits tests that send from a single thread.
class ListChannel : public Channel {
 public:
  bool send(const Json& message) override {
    sent.push_back(message.dump());
    return true;
  }
  std::vector<std::string> sent;
};

// Absent values are written as null instead of being left out: a permission request without a tool
// call id still has its toolCallId member.
TEST(Events, MembersInOrderKindFirst) {
  EXPECT_EQ(event::status("starting").dump(), R"({"kind":"status","status":"starting"})");
  EXPECT_EQ(event::config_options(nullptr).dump(), R"({"kind":"config_options","configOptions":null})");
  EXPECT_EQ(event::result("end_turn").dump(), R"({"kind":"result","stopReason":"end_turn"})");
  EXPECT_EQ(event::exit(true).dump(), R"({"kind":"exit","stopped":true,"code":null})");
  EXPECT_EQ(event::permission_request("pr-1", "Tool", std::nullopt, Json::array()).dump(),
            R"({"kind":"permission_request","id":"pr-1","title":"Tool","toolCallId":null,"options":[]})");
}

// The text is the message, or the code when the message is empty, then a colon and the data as
// indented JSON. Text data keeps its quotes.
TEST(Events, AcpErrorText) {
  EXPECT_EQ(acp_error_text({-32603, "boom", std::nullopt}), "boom");
  EXPECT_EQ(acp_error_text({-32603, "", std::nullopt}), "-32603");
  EXPECT_EQ(acp_error_text({-32603, "bad", Json("x")}), "bad: \"x\"");
  EXPECT_EQ(acp_error_text({-5, "", Json{{"a", 1}}}), "-5: {\n  \"a\": 1\n}");
}

// Both entries with id "model" are searched, so m-2 in the second one counts. The search also goes
// down into groups: m-deep sits two levels below the first model entry.
TEST(ConfigOptions, ModelIsOffered) {
  const Json options = Json::parse(R"([
    {"id":"mode","options":[{"value":"m-x"}]},
    {"id":"model","options":[{"value":"m-1"},{"name":"group","options":[{"options":[{"value":"m-deep"}]}]},{"value":7}]},
    {"id":"model","options":[{"value":"m-2"}]}])");
  EXPECT_TRUE(model_is_offered(options, "m-1"));
  EXPECT_TRUE(model_is_offered(options, "m-deep"));
  EXPECT_TRUE(model_is_offered(options, "m-2"));
  // m-x belongs to the mode entry, the number 7 does not match the text "7", and case matters, so
  // M-1 is not m-1.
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
  // Entries with no id, or with a number as id, are skipped; the rest keep their order.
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
  // While there are no extra folders, additionalDirectories is left out altogether instead of
  // being sent as an empty list.
  EXPECT_EQ(build_session_meta(inputs).dump(),
            R"({"cwd":"/v/main","mcpServers":[{"type":"http","name":"vexlor","url":"https://x/functions/v1/mcp",)"
            R"("headers":[{"name":"Authorization","value":"Bearer t"}]}],"_meta":{"claudeCode":{"options":{"settingSources":[]}}}})");
  inputs.additional_dirs = {"/v/a", "/v/b"};
  EXPECT_EQ(build_session_meta(inputs)["additionalDirectories"].dump(), R"(["/v/a","/v/b"])");
}

TEST(Launch, EnvironmentAndStatusJson) {
  EXPECT_TRUE(adapter_environment(std::nullopt, std::nullopt).empty());
  const auto env = adapter_environment(process::GitToken{"tok", "github.com"}, "/usr/bin/claude");
  // The git runner's own environment, then the adapter's.
  auto expected = process::git_environment(process::GitToken{"tok", "github.com"});
  expected.emplace_back("CLAUDE_CODE_EXECUTABLE", "/usr/bin/claude");
  // Comparing whole lists fixes the order too: git's variables first, the executable path last.
  EXPECT_EQ(env, expected);
  EXPECT_EQ(to_json_js_runtime_status({}), R"({"found":false,"kind":null,"path":null})");
  EXPECT_EQ(to_json_js_runtime_status({true, "bun", "/x/bun"}), R"({"found":true,"kind":"bun","path":"/x/bun"})");
  // The lengths catch a cut or padded package name: the scope with its slash is 21 characters,
  // claude-agent-acp 16 and its version suffix 7, which makes 44.
  EXPECT_EQ(kClaudeAdapterPackage.size(), 44u);
  EXPECT_EQ(kCodexAdapterPackage.size(), 36u);
  EXPECT_FALSE(parse_agent_kind("Claude").has_value());
}

TEST(Registry, CommandErrors) {
  AgentRuns runs;
  EXPECT_EQ(interrupt_agent_chat(runs, "r1").error(), AppError::message("no active run: r1"));
  EXPECT_EQ(stop_agent_run(runs, "").error().display(), "no active run: ");

  // The test keeps its own references to the inbox and the pending map, so it can close one and
  // poison the other after the handle is registered.
  auto inbox = std::make_shared<LoopInbox>();
  auto pending = std::make_shared<PendingPermissions>();
  (*runs.runs->lock())->emplace("r1", AgentRunHandle{make_command_sender(inbox), pending});
  EXPECT_TRUE(send_agent_chat_message(runs, "r1", "a"));
  EXPECT_TRUE(set_agent_chat_config(runs, "r1", "model", "m"));
  EXPECT_EQ(answer_permission(runs, "r1", "pr-9", "x").error(), AppError::message("no pending permission: pr-9"));

  inbox->close();
  // The run is still registered, so the lookup succeeds and the send itself fails; that is a
  // different error from the one for an unknown id.
  EXPECT_EQ(send_agent_chat_message(runs, "r1", "b").error(), AppError::other("agent run is no longer active"));

  (*pending->lock()).poison();
  EXPECT_EQ(answer_permission(runs, "r1", "pr-1", "x").error(), AppError::other("pending permissions lock poisoned"));
  (*runs.runs->lock()).poison();
  // With both locks poisoned, the answer below reports the runs lock, because the run is looked up
  // before its pending requests.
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
  // The option id is not checked against any offered list. The first answer uses up the entry, so
  // a repeat finds nothing pending.
  EXPECT_TRUE(answer_permission(runs, "r1", "pr-1", "not-offered"));
  EXPECT_EQ(answer_permission(runs, "r1", "pr-1", "x").error(), AppError::message("no pending permission: pr-1"));
  // The entry for pr-2 is still in the map, but nobody waits for its answer any more, so delivery
  // fails instead of the lookup.
  gone->abandon();
  EXPECT_EQ(answer_permission(runs, "r1", "pr-2", "x").error(), AppError::other("agent run is no longer active"));
}

TEST(SessionUpdates, RecordToolNamesAndForwardWhole) {
  ToolNameRegistry names;
  auto channel = std::make_shared<ListChannel>();
  // Wraps the text as a session/update payload. The result is an optional error, so a false value
  // means the update was handled.
  const auto update = [&](const char* text) {
    return on_session_update(Json{{"sessionId", "s"}, {"update", Json::parse(text)}}, names, channel);
  };
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call","toolCallId":"t1","_meta":{"claudeCode":{"toolName":"Bash"}}})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Bash");
  // An update that names no tool leaves the recorded name alone; one that does, as below, replaces
  // it.
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1"})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Bash");
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","_meta":{"claudeCode":{"toolName":"Edit"}}})"));
  EXPECT_EQ((*names.lock())->at("t1"), "Edit");
  // An id that is not text is not recorded, yet the update is still forwarded: four updates sent,
  // one name kept.
  EXPECT_FALSE(update(R"({"sessionUpdate":"tool_call","toolCallId":2,"_meta":{"claudeCode":{"toolName":"Read"}}})"));
  EXPECT_EQ((*names.lock())->size(), 1u);
  ASSERT_EQ(channel->sent.size(), 4u);
  EXPECT_EQ(channel->sent[1], R"({"kind":"session_update","update":{"sessionUpdate":"tool_call_update","toolCallId":"t1"}})");

  (*names.lock()).poison();
  // Recording a name needs the lock, so this update fails. The text chunk after it names no tool
  // and passes; the count goes from 4 to 5, so just one of the two reached the channel.
  auto err = update(R"({"sessionUpdate":"tool_call","toolCallId":"t2","_meta":{"claudeCode":{"toolName":"Read"}}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "tool name registry lock poisoned");
  EXPECT_FALSE(update(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"x"}})"));
  EXPECT_EQ(channel->sent.size(), 5u);
}

}  // namespace
}  // namespace vexlor::agent_run

namespace vexlor::agent_run {
namespace {

using namespace std::chrono_literals;

// Asks real git, in the adapter's environment, for the credentials of a
// transfer to `protocol://host`.
std::string credential_fill(const vexlor::testing::TempDir& dir, const std::optional<process::GitToken>& token,
                            const std::string& protocol, const std::string& host) {
  auto env = adapter_environment(token, std::nullopt);
  // An empty global file and no system file keep credential helpers set up on the machine from
  // answering in place of the one under test.
  env.emplace_back("GIT_CONFIG_GLOBAL", (dir.path() / "empty.gitconfig").string());
  env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  // The "sh" after the script becomes $0, so protocol and host arrive as $1 and $2 and need no
  // quoting inside the script. The blank line ends the request to git.
  process::ProcessDescription d{
      "sh",
      {"-c", "printf 'protocol=%s\\nhost=%s\\npath=o/r.git\\n\\n' \"$1\" \"$2\" | git credential fill", "sh",
       protocol, host},
      dir.path(),
      std::move(env),
      {}};
  auto out = process::run_with_timeout(std::move(d), 30s, "git credential fill", process::Wording::Program);
  // A failure gives its text back like normal output, so callers can search either one for the
  // token.
  return out ? *out : out.error().text;
}

// The repositories are made once for the whole suite and shared through a static pointer; the
// tests must only read them.
class AgentGitToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vexlor::testing::TempDir();
    dir_->write("empty.gitconfig", "");
    for (const auto& [name, url] : std::vector<std::pair<std::string, std::string>>{
             {"https-vault", "https://github.com/o/r.git"},
             {"ssh-vault", "git@github.com:o/r.git"},
             {"http-vault", "http://github.com/o/r.git"}}) {
      ASSERT_TRUE(process::run_git(std::nullopt, {"init", "-q", (dir_->path() / name).string()}, process::kGitTimeout));
      ASSERT_TRUE(process::run_git(dir_->path() / name, {"remote", "add", "origin", url}, process::kGitTimeout));
    }
    // A plain folder that is not a repository, for the case with no origin at all.
    std::filesystem::create_directories(dir_->path() / "no-repo");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static vexlor::testing::TempDir* dir_;
};
vexlor::testing::TempDir* AgentGitToken::dir_ = nullptr;

TEST_F(AgentGitToken, BoundToTheHostOfTheVaultsOrigin) {
  const auto token = vault_git_token(dir_->path() / "https-vault", "ghs_secret");
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->token, "ghs_secret");
  EXPECT_EQ(token->host, "github.com");
  EXPECT_FALSE(vault_git_token(dir_->path() / "https-vault", std::nullopt).has_value());
  // A remote that is not https, or none: the agent's git gets no token.
  EXPECT_FALSE(vault_git_token(dir_->path() / "ssh-vault", "ghs_secret").has_value());
  EXPECT_FALSE(vault_git_token(dir_->path() / "http-vault", "ghs_secret").has_value());
  EXPECT_FALSE(vault_git_token(dir_->path() / "no-repo", "ghs_secret").has_value());
}

TEST_F(AgentGitToken, HelperAnswersOnlyTheOriginHostOverHttps) {
  const auto token = vault_git_token(dir_->path() / "https-vault", "ghs_secret");
  ASSERT_TRUE(token.has_value());
  const std::string same = credential_fill(*dir_, token, "https", "github.com");
  // Shows that the helper does answer for the right host. Without this, the checks below would
  // also pass if it never ran.
  EXPECT_NE(same.find("password=ghs_secret"), std::string::npos) << same;
  struct Case {
    const char* protocol;
    const char* host;
  };
  // The host must match as a whole: github.com.evil.example starts with the origin's host and
  // still gets nothing. The right host over http or ssh gets nothing either.
  for (const auto& c : {Case{"https", "evil.example"}, Case{"http", "github.com"}, Case{"https", "127.0.0.1:8443"},
                        Case{"https", "github.com.evil.example"}, Case{"ssh", "github.com"}}) {
    const std::string out = credential_fill(*dir_, token, c.protocol, c.host);
    EXPECT_EQ(out.find("ghs_secret"), std::string::npos) << c.protocol << "://" << c.host << ": " << out;
  }
}

}  // namespace
}  // namespace vexlor::agent_run
