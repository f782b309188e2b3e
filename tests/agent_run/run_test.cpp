// Whole runs through the public entry points, against the fake ACP agent.
#include "fake_agent_fixture.hpp"

#include <thread>

namespace vexlor::agent_run::testing {
namespace {

// Written out here instead of taken from the product's constant, so a changed package or version
// has to be changed in this test as well.
const char* kCodexPackage = "@agentclientprotocol/codex-acp@1.1.9";

Json chunk(const char* text) {
  return {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}};
}
// Built with the product's own event function, so comparisons that use it check which updates come
// through and in what order, not the layout of the event.
std::string update_event(const Json& update) { return event::session_update(update).dump(); }

// The tool's name goes into _meta.claudeCode.toolName, the place from which the run learns which
// tool is meant. The title is only for display: Bash gives "Bash call".
Json tool_call(const char* id, const char* tool, const Json& raw_input) {
  Json call = {{"toolCallId", id}, {"title", std::string(tool) + " call"}, {"rawInput", raw_input}};
  call["_meta"] = {{"claudeCode", {{"toolName", tool}}}};
  return call;
}
// Keeps the given order and derives each id from its kind, so allow_once becomes opt-allow_once.
// An answer in the log then shows which kind was chosen, and tests can vary the order to prove
// that the choice does not rest on position.
Json options_in_order(std::initializer_list<const char*> kinds) {
  Json options = Json::array();
  for (const char* k : kinds) options.push_back({{"optionId", std::string("opt-") + k}, {"name", k}, {"kind", k}});
  return options;
}
Json permission(const Json& call, const Json& options) { return {{"toolCall", call}, {"options", options}}; }
// The reply is nested twice on purpose: the outer outcome is the member of the response, the inner
// one says what was decided.
Json selected(const std::string& id) { return {{"outcome", {{"outcome", "selected"}, {"optionId", id}}}}; }
Json cancelled() { return {{"outcome", {{"outcome", "cancelled"}}}}; }

// These are compared byte for byte with the recorded events, so member order matters. The two exit
// events differ only in whether the run was stopped by a command.
const char* kStarting = R"({"kind":"status","status":"starting"})";
const char* kRunning = R"({"kind":"status","status":"running"})";
const char* kNoOptions = R"({"kind":"config_options","configOptions":null})";
const char* kEndTurn = R"({"kind":"result","stopReason":"end_turn"})";
const char* kExit = R"({"kind":"exit","stopped":false,"code":null})";
const char* kExitStopped = R"({"kind":"exit","stopped":true,"code":null})";

// Nobody can be asked in this run, so every request is settled by policy. For t1 the command is
// refused with reject_once although allow_always comes first. For t2, a read inside the vault,
// allow_once is taken over the allow_always before it. For t3 the path is outside and
// reject_always is the only refusal offered. For t4 a refusal is due but no reject option exists,
// so the answer is cancelled.
TEST_F(FakeAgentTest, UnattendedRunAllowsWhatThePolicyApprovesAndRefusesTheRest) {
  const std::string inside = (vault("main") / "docs" / "a.md").string();
  Json script;
  script["turns"] = Json::array({{{"steps", Json::array({
      {{"update", chunk("hello")}},
      {{"permission", permission(tool_call("t1", "Bash", {{"command", "rm -rf /"}}),
                                 options_in_order({"allow_always", "allow_once", "reject_once"}))}},
      {{"permission", permission(tool_call("t2", "Read", {{"file_path", inside}}),
                                 options_in_order({"reject_once", "allow_always", "allow_once"}))}},
      {{"permission", permission(tool_call("t3", "Write", {{"file_path", "/etc/passwd"}}),
                                 options_in_order({"allow_once", "reject_always"}))}},
      {{"permission", permission(tool_call("t4", "Bash", {{"command", "curl x"}}), options_in_order({"allow_once"}))}},
      {{"update", chunk("done")}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = run("r1", channel, "do it", true);
  r.git_token = "ghs_secret";
  r.extra_vault_names = {"extra"};
  ASSERT_TRUE(start(std::move(r)));
  ASSERT_TRUE(channel->wait_for_exit());
  // The four permission requests leave no trace among the events; the front end sees just the two
  // text chunks between running and the result.
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, update_event(chunk("hello")),
                                                        update_event(chunk("done")), kEndTurn, kExit}));
  EXPECT_EQ(logged("permissionAnswer"), (std::vector<Json>{selected("opt-reject_once"), selected("opt-allow_once"),
                                                           selected("opt-reject_always"), cancelled()}));
  // Removal from the registry is waited for separately, because seeing the exit event does not
  // prove that the entry is already gone.
  EXPECT_TRUE(wait_removed("r1"));

  // The adapter's command line, folder and environment.
  const Json started = logged("start").at(0);
  EXPECT_EQ(started["argv"], Json::array({"-y", kCodexPackage}));
  // The adapter process starts in this process's own folder. The vault is passed later, as cwd of
  // session/new.
  EXPECT_EQ(started["cwd"], std::filesystem::current_path().string());
  EXPECT_EQ(started["env"]["VEXLOR_GIT_TOKEN"], "ghs_secret");
  // Git numbers these entries from 0, so a count of 2 covers keys 0 and 1, and the helper is the
  // last one.
  EXPECT_EQ(started["env"]["GIT_CONFIG_COUNT"], "2");
  EXPECT_EQ(started["env"]["GIT_CONFIG_KEY_1"], "credential.helper");
  // The git runner's helper, bound to the host of the vault's origin.
  EXPECT_EQ(started["env"]["GIT_CONFIG_VALUE_1"], std::string(process::kGitCredentialHelper));
  EXPECT_EQ(started["env"]["VEXLOR_GIT_HOST"], "github.com");
  // The Claude path belongs to Claude runs only; this one uses the Codex package.
  EXPECT_FALSE(started["env"].contains("CLAUDE_CODE_EXECUTABLE"));

  // What the agent was sent.
  const auto init = received("initialize").at(0);
  // The client offers neither file access nor a terminal, so the agent has to use its own tools,
  // which come through permission requests.
  EXPECT_EQ(init["params"].dump(),
            R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},)"
            R"("clientInfo":{"name":"vexlor-desktop","version":"0.7.1"}})");
  const auto session = received("session/new").at(0)["params"];
  EXPECT_EQ(session["cwd"], vault("main").string());
  // Extra vaults are given by name in the request and reach the agent as folder paths.
  EXPECT_EQ(session["additionalDirectories"], Json::array({vault("extra").string()}));
  EXPECT_EQ(session["mcpServers"].dump(),
            std::string(R"([{"type":"http","name":"vexlor","url":")") + kEndpoint +
                R"(","headers":[{"name":"Authorization","value":"Bearer )" + kToken + R"("}]}])");
  EXPECT_EQ(received("session/prompt").at(0)["params"].dump(),
            R"({"sessionId":"sess-1","prompt":[{"type":"text","text":"do it"}]})");
}

// A queued session run unattended: the agent claims and finishes the session
// it was started for, as its prompt asks, and is refused the same tools for
// another session and the cloud's other writes.
TEST_F(FakeAgentTest, UnattendedQueuedRunClaimsAndCompletesItsOwnSessionOnly) {
  // The two ids differ only in their last digit, so a comparison that looked at less than the
  // whole id would let the wrong session through.
  const std::string own = "00000000-0000-4000-8007-000000000010";
  const std::string other = "00000000-0000-4000-8007-000000000011";
  // One script step in which the fake agent asks to call a tool of the cloud server. The
  // placeholder $promptSessionId stands for the session id that the agent finds in its prompt.
  const auto tool = [](const char* name, const Json& arguments) {
    return Json{{"mcpTool", {{"server", "vexlor"}, {"name", name}, {"arguments", arguments}}}};
  };
  Json script;
  script["turns"] = Json::array({{{"steps", Json::array({
      tool("list_queued_work", Json::object()),
      tool("start_work", {{"sessionId", "$promptSessionId"}}),
      tool("start_work", {{"sessionId", other}}),
      tool("complete_work", {{"sessionId", other}, {"prUrl", "https://git.example.com/o/r/pull/2"}}),
      tool("create_issue", {{"sessionId", own}}),
      tool("complete_work", {{"sessionId", "$promptSessionId"}, {"prUrl", "https://git.example.com/o/r/pull/1"}}),
  })}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = run("run-q", channel, "Call start_work with sessionId " + own + " to claim this queued session.", true);
  // This field, not the prompt's text, is what ties the run to its session; the second run below
  // has the same id in its prompt but leaves the field unset.
  r.session_id = own;
  ASSERT_TRUE(start(std::move(r)));
  ASSERT_TRUE(channel->wait_for_exit());
  // Pairs each call with its decision, in call order. Both claim and completion pass for the run's
  // own session and fail for the other one, and create_issue fails even with the own id.
  std::vector<std::pair<std::string, bool>> decided;
  for (const auto& call : logged("mcpTool")) decided.emplace_back(call["name"], call["allowed"]);
  EXPECT_EQ(decided, (std::vector<std::pair<std::string, bool>>{{"list_queued_work", true},
                                                                 {"start_work", true},
                                                                 {"start_work", false},
                                                                 {"complete_work", false},
                                                                 {"create_issue", false},
                                                                 {"complete_work", true}}));
  // Entry 1 is the first start_work. This makes sure the placeholder was really replaced by the id
  // from the prompt, so the allowed call was about the right session.
  EXPECT_EQ(logged("mcpTool").at(1)["arguments"]["sessionId"], own);
  for (const auto& e : channel->events()) EXPECT_NE(e["kind"], "permission_request") << e.dump();

  // Without a session of its own, a run claims nothing unasked.
  auto anonymous_channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("run-a", anonymous_channel, "Call start_work with sessionId " + own + " now.", true)));
  ASSERT_TRUE(anonymous_channel->wait_for_exit());
  std::vector<bool> anonymous;
  const auto calls = logged("mcpTool");  // both runs' calls, the second run's last
  // The log goes on across runs and the script has six steps, so the second run's calls start at
  // index 6. Of these only the listing is allowed; even the claim of the session named in the
  // prompt is refused.
  for (std::size_t i = 6; i < calls.size(); ++i) anonymous.push_back(calls[i]["allowed"]);
  EXPECT_EQ(anonymous, (std::vector<bool>{true, false, false, false, false, false}));
}

TEST_F(FakeAgentTest, ClaudeRunGetsTheLocalMcpServerAndClaudeCodePath) {
  install_runner(Json::object());
  // Without a claude program in place the start would be refused before any adapter is run.
  install_claude();
  // Replaces the lookup of the local server with a fixed token and port; both must appear in the
  // second server entry below.
  services_.local_mcp_info = [] { return Result<local_mcp::LocalMcpInfo>(local_mcp::LocalMcpInfo{"loc-token", 4242}); };
  auto channel = std::make_shared<RecordingChannel>();
  auto r = run("r1", channel, "x", false);
  r.agent = "claude";
  ASSERT_TRUE(start(std::move(r)));
  ASSERT_TRUE(channel->wait_for_exit());
  const Json started = logged("start").at(0);
  EXPECT_EQ(started["argv"], Json::array({"-y", "@agentclientprotocol/claude-agent-acp@0.64.2"}));
  EXPECT_EQ(started["env"]["CLAUDE_CODE_EXECUTABLE"], (bin_ / "claude").string());
  // No git token was set on this request, so the agent's environment holds no git settings from
  // the run at all.
  EXPECT_FALSE(started["env"].contains("VEXLOR_GIT_TOKEN"));
  EXPECT_FALSE(started["env"].contains("GIT_CONFIG_COUNT"));
  const auto servers = received("session/new").at(0)["params"]["mcpServers"];
  ASSERT_EQ(servers.size(), 2u);
  // The local server comes after the cloud one and has a name, address and token of its own. Port
  // 4242 ends up in the loopback URL.
  EXPECT_EQ(servers[1].dump(),
            R"({"type":"http","name":"vexlor-local","url":"http://127.0.0.1:4242/mcp","headers":[{"name":"Authorization","value":"Bearer loc-token"}]})");
}

TEST_F(FakeAgentTest, ChatRunsQueuedMessagesOneTurnEachInOrder) {
  Json script;
  // The first turn sleeps for 300 ms, which leaves time to queue three messages behind it. It
  // names no stop reason and ends with end_turn. The second entry also serves the turns after it,
  // so turns two, three and four all end with max_tokens.
  script["turns"] = Json::array({{{"steps", Json::array({{{"sleep", 300}}})}}, {{"stopReason", "max_tokens"}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(chat("c1", channel)));
  // Nothing happens until the first message.
  ASSERT_TRUE(channel->wait_for_kind("config_options"));
  // Gives an early prompt time to show itself; without the pause the comparison could pass before
  // a wrong event arrived.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions}));
  ASSERT_TRUE(send_agent_chat_message(services_.registry, "c1", "one"));
  // The first status is starting and the second is running, so from here on the first turn is
  // under way. Other tests wait for two statuses for the same reason.
  ASSERT_TRUE(channel->wait_for_kind("status", 2));
  // Three more while the first turn runs: each becomes its own turn, in order.
  for (const char* text : {"two", "three", "four"}) ASSERT_TRUE(send_agent_chat_message(services_.registry, "c1", text));
  // All four results must be in before the stop, or it could cut off a turn that is still queued.
  ASSERT_TRUE(channel->wait_for_kind("result", 4));
  ASSERT_TRUE(stop_agent_run(services_.registry, "c1"));
  ASSERT_TRUE(channel->wait_for_exit());
  const char* kMaxTokens = R"({"kind":"result","stopReason":"max_tokens"})";
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, kEndTurn, kRunning, kMaxTokens,
                                                        kRunning, kMaxTokens, kRunning, kMaxTokens, kExitStopped}));
  std::vector<std::string> prompts;
  for (const auto& p : received("session/prompt")) prompts.push_back(p["params"]["prompt"][0]["text"]);
  EXPECT_EQ(prompts, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_TRUE(wait_removed("c1"));
  // A finished run is treated like one that never existed, so a late message gets the error for an
  // unknown id.
  EXPECT_EQ(send_agent_chat_message(services_.registry, "c1", "late").error(), AppError::message("no active run: c1"));
}

TEST_F(FakeAgentTest, AuthenticatesWithChatgptWhenDemanded) {
  Json script;
  script["requireAuth"] = true;
  // Three methods are offered and the one with the exact id chatgpt is chosen, although it comes
  // last and ChatGPT differs only in case.
  script["initialize"] = {{"authMethods", Json::array({{{"id", "x"}}, {{"id", "ChatGPT"}}, {{"id", "chatgpt"}}})}};
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("a1", channel, "hi", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, R"({"kind":"status","status":"authenticating"})",
                                                        kNoOptions, kRunning, kEndTurn, kExit}));
  ASSERT_EQ(received("authenticate").size(), 1u);
  EXPECT_EQ(received("authenticate")[0]["params"].dump(), R"({"methodId":"chatgpt"})");
  // The first session/new is refused for lack of authentication, and the same request is made
  // again once authenticate has succeeded.
  EXPECT_EQ(received("session/new").size(), 2u);
}

// One way for set-up to fail: the script that provokes it and the error text expected after the
// "ACP session failed: " prefix.
struct FailureCase {
  const char* name;
  Json script;
  std::string error;
};

// GoogleTest finds this by the argument's type and prints the case's name in its output instead of
// the raw contents of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SetUpFailure : public FakeAgentTest, public ::testing::WithParamInterface<FailureCase> {};

// The failing cases share one shape: starting, one error, then an exit that does not count as
// stopped. No prompt is sent, so the failure lies before the first turn.
TEST_P(SetUpFailure, EndsWithErrorThenExit) {
  install_runner(GetParam().script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("f1", channel, "hi", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{kStarting, event::error("ACP session failed: " + GetParam().error).dump(), kExit}));
  EXPECT_TRUE(received("session/prompt").empty());
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
// In SessionRefused the message is empty, so the code -32602 takes its place before the data. In
// CrashAtInitialize the exit status and the adapter's stderr are joined, with the final line break
// removed.
INSTANTIATE_TEST_SUITE_P(
    Table, SetUpFailure,
    ::testing::Values(
        FailureCase{"NoHttpMcp", {{"initialize", {{"http", false}}}}, "the agent does not support HTTP MCP servers"},
        FailureCase{"AuthWithoutMethods", {{"requireAuth", true}},
                    "the agent requires authentication but advertises no methods"},
        FailureCase{"SessionRefused", {{"newSessionError", {{"code", -32602}, {"message", ""}, {"data", "bad cwd"}}}},
                    "-32602: \"bad cwd\""},
        FailureCase{"CrashAtInitialize",
                    {{"crashOn", "initialize"}, {"crashStderr", "node: cannot find module\n"}, {"crashCode", 2}},
                    "Internal error: \"Process exited with exit status: 2: node: cannot find module\""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FakeAgentTest, ModelSwitchAndConfigChanges) {
  // m-2 sits inside a group, so the switch to it also depends on the search through nested
  // options. The current model is m-1, which makes a change necessary.
  const Json options = Json::parse(R"([
    {"id":"mode","name":"Mode","currentValue":"ask","options":[{"value":"ask","name":"Ask"},{"value":"code","name":"Code"}]},
    {"id":"model","name":"Model","currentValue":"m-1","options":[{"value":"m-1","name":"One"},
      {"group":"More","name":"More","options":[{"value":"m-2","name":"Two"}]}]}])");
  Json script;
  script["configOptions"] = options;
  // The long sleep keeps the turn open while three changes are sent and answered. If it ended
  // sooner, the result could come before their events and the order checked below would no longer
  // hold.
  script["turns"] = Json::array({{{"steps", Json::array({{{"sleep", 1500}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = chat("m1", channel);
  r.model_id = "m-2";
  r.prompt = "go";
  ASSERT_TRUE(start(std::move(r)));
  ASSERT_TRUE(channel->wait_for_kind("status", 2));
  // The expected options after the switch: entry 1 is the model and nothing else changes.
  Json after = options;
  after[1]["currentValue"] = "m-2";
  // Applied while the turn runs, so their events come before its result.
  ASSERT_TRUE(set_agent_chat_config(services_.registry, "m1", "mode", "nope"));
  ASSERT_TRUE(set_agent_chat_config(services_.registry, "m1", "effort", "high"));
  ASSERT_TRUE(set_agent_chat_config(services_.registry, "m1", "mode", "code"));
  ASSERT_TRUE(channel->wait_for_kind("result"));
  ASSERT_TRUE(stop_agent_run(services_.registry, "m1"));
  ASSERT_TRUE(channel->wait_for_exit());
  Json last = after;
  last[0]["currentValue"] = "code";
  // The options appear three times: as first offered, after the model switch that precedes the
  // prompt, and after the mode change during the turn. The two refusals come as config_error
  // between them, in the order sent, and do not end the run. In the second one the error's data is
  // indented JSON, which is then escaped again as text.
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{kStarting, event::config_options(options).dump(), event::config_options(after).dump(),
                                      kRunning, R"({"kind":"config_error","message":"unknown value nope"})",
                                      "{\"kind\":\"config_error\",\"message\":\"Invalid params: {\\n  \\\"configId\\\": \\\"effort\\\"\\n}\"}",
                                      event::config_options(last).dump(), kEndTurn, kExitStopped}));
  // Entry 0 is the model switch, which the run makes by itself before the first prompt.
  EXPECT_EQ(received("session/set_config_option")[0]["params"].dump(),
            R"({"sessionId":"sess-1","configId":"model","value":"m-2"})");
}

// A run started with a prompt, unlike a chat, ends after one turn. The message is accepted because
// the run is still alive, but it waits behind the turn and is dropped with the run.
TEST_F(FakeAgentTest, RunEndsAfterItsFirstTurnLeavingMessagesUnsent) {
  Json script;
  // Keeps the first turn open long enough for the message to be sent to a live run.
  script["turns"] = Json::array({{{"steps", Json::array({{{"sleep", 300}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("n1", channel, "only", false)));
  ASSERT_TRUE(channel->wait_for_kind("status", 2));
  ASSERT_TRUE(send_agent_chat_message(services_.registry, "n1", "never sent"));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, kEndTurn, kExit}));
  EXPECT_EQ(received("session/prompt").size(), 1u);
}

TEST_F(FakeAgentTest, ModelNotOfferedKeepsTheDefault) {
  install_runner(Json::object());
  auto channel = std::make_shared<RecordingChannel>();
  auto r = run("m2", channel, "x", false);
  // The agent offers no options here, so m-9 cannot be found. The run then leaves the model alone:
  // it sends no change request and reports no error.
  r.model_id = "m-9";
  ASSERT_TRUE(start(std::move(r)));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, kEndTurn, kExit}));
  EXPECT_TRUE(received("session/set_config_option").empty());
}

TEST_F(FakeAgentTest, InterruptCancelsTwoParkedPermissionRequests) {
  Json script;
  // A single step sends both requests together, so two of them wait at once. The first turn ends
  // when it is cancelled; the empty object makes the second an ordinary turn.
  script["turns"] = Json::array(
      {{{"steps", Json::array({{{"permissions",
                                 Json::array({permission(tool_call("t1", "Bash", {{"command", "rm x"}}),
                                                         options_in_order({"allow_once", "reject_once"})),
                                              permission({{"toolCallId", "t7"}}, options_in_order({"reject_once"}))})}}})},
        {"onCancel", "honour"}},
       Json::object()});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = chat("i1", channel);
  r.prompt = "go";
  ASSERT_TRUE(start(std::move(r)));
  // Both requests must be waiting before the interrupt, or only one of them would be there to
  // cancel.
  ASSERT_TRUE(channel->wait_for_kind("permission_request", 2));
  ASSERT_TRUE(interrupt_agent_chat(services_.registry, "i1"));
  // The chat outlives the interrupt: this message starts a new turn, which ends normally.
  ASSERT_TRUE(send_agent_chat_message(services_.registry, "i1", "next"));
  ASSERT_TRUE(channel->wait_for_kind("result", 2));
  // The interrupt has withdrawn the request, so an answer that comes too late finds nothing, even
  // though the run is still active.
  EXPECT_EQ(answer_permission(services_.registry, "i1", "pr-1", "opt-allow_once").error(),
            AppError::message("no pending permission: pr-1"));
  ASSERT_TRUE(stop_agent_run(services_.registry, "i1"));
  ASSERT_TRUE(channel->wait_for_exit());

  auto texts = channel->texts();
  // Three events before the requests, the two requests, then four more: the cancelled result,
  // running, the second result and the exit. The slices below rely on this count.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
            (std::vector<std::string>{kStarting, kNoOptions, kRunning}));
  // The two requests arrive in either order.
  std::vector<std::string> requests{texts[3], texts[4]};
  // The texts are equal up to the id, so sorting puts pr-1 before pr-2 whichever came first.
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests[0],
            R"({"kind":"permission_request","id":"pr-1","title":"Bash call","toolCallId":"t1","options":[{"optionId":"opt-allow_once","name":"allow_once","kind":"allow_once"},{"optionId":"opt-reject_once","name":"reject_once","kind":"reject_once"}]})");
  // This request has no title, so the tool call id t7 is shown in its place.
  EXPECT_EQ(requests[1],
            R"({"kind":"permission_request","id":"pr-2","title":"t7","toolCallId":"t7","options":[{"optionId":"opt-reject_once","name":"reject_once","kind":"reject_once"}]})");
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 5, texts.end()),
            (std::vector<std::string>{R"({"kind":"result","stopReason":"cancelled"})", kRunning, kEndTurn, kExitStopped}));
  // Both requests were answered as cancelled, and one session/cancel was enough for the two.
  EXPECT_EQ(logged("permissionAnswers"), (std::vector<Json>{Json::array({cancelled(), cancelled()})}));
  EXPECT_EQ(received("session/cancel").size(), 1u);
}

TEST_F(FakeAgentTest, AttendedChatAsksOnlyForWhatThePolicyRefuses) {
  const std::string inside = (vault("main") / "docs" / "a.md").string();
  const std::string git_config = (vault("main") / ".git" / "config").string();
  // Eight requests, of which four reach the user. The first carries no tool name; it is known as a
  // Read only through the tool_call update sent before it. Plain git status passes, but with -c
  // core.pager it must be asked about, since that setting can name a program to run. Writing
  // .git/config is asked about although it lies in the vault, and so is a read outside it.
  Json steps = Json::array({
      {{"update", {{"sessionUpdate", "tool_call"}, {"toolCallId", "r1"}, {"_meta", {{"claudeCode", {{"toolName", "Read"}}}}}}}},
      {{"permission", permission({{"toolCallId", "r1"}, {"rawInput", {{"file_path", inside}}}},
                                 options_in_order({"allow_once"}))}},
      {{"permission", permission(tool_call("g1", "Bash", {{"command", "git status"}}), options_in_order({"allow_always"}))}},
      {{"permission", permission(tool_call("g2", "Bash", {{"command", "git -c core.pager=sh log"}}),
                                 options_in_order({"allow_once", "reject_once"}))}},
      {{"permission", permission(tool_call("w1", "Write", {{"file_path", git_config}}), options_in_order({"allow_once"}))}},
      {{"permission", permission(tool_call("w2", "Read", {{"file_path", "/etc/passwd"}}), options_in_order({"allow_once"}))}},
      {{"permission", permission(tool_call("m1", "mcp__vexlor__list_work_items", Json::object()), options_in_order({"allow_once"}))}},
      // The local server writes unasked only into the run's own vaults.
      {{"permission", permission(tool_call("m2", "mcp__vexlor-local__write_local_doc",
                                           {{"vault", "someone-else"}, {"path", "a.md"}, {"markdown", "x"}}),
                                 options_in_order({"allow_once", "reject_once"}))}},
      {{"permission", permission(tool_call("m3", "mcp__vexlor-local__write_local_doc",
                                           {{"vault", "main"}, {"path", "a.md"}, {"markdown", "x"}}),
                                 options_in_order({"allow_once"}))}},
  });
  Json script;
  script["turns"] = Json::array({{{"steps", steps}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("p1", channel, "go", false)));
  // The agent stops at each request until it is answered, so the newest event is the one to
  // answer. Requests settled by policy use no number, which is why the ids run from pr-1 to pr-4
  // without gaps.
  for (int n = 1; n <= 4; ++n) {
    ASSERT_TRUE(channel->wait_for_kind("permission_request", static_cast<std::size_t>(n)));
    const Json last = channel->events().back();
    EXPECT_EQ(last["id"], "pr-" + std::to_string(n));
    // These ids are not among the offered options. They are passed on unchanged, so the log shows
    // which answers came from here and which from the policy.
    ASSERT_TRUE(answer_permission(services_.registry, "p1", last["id"].get<std::string>(), "chosen-" + std::to_string(n)));
  }
  ASSERT_TRUE(channel->wait_for_exit());
  // In order: the known Read, git status, three questions, the cloud listing, the question about
  // another vault, and the write into the run's own vault. git status is answered with
  // allow_always because that is the only option offered.
  EXPECT_EQ(logged("permissionAnswer"),
            (std::vector<Json>{selected("opt-allow_once"), selected("opt-allow_always"), selected("chosen-1"),
                               selected("chosen-2"), selected("chosen-3"), selected("opt-allow_once"),
                               selected("chosen-4"), selected("opt-allow_once")}));
  std::vector<std::string> titles;
  for (const auto& e : channel->events()) {
    if (e["kind"] == "permission_request") titles.push_back(e["title"]);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Bash call", "Write call", "Read call",
                                              "mcp__vexlor-local__write_local_doc call"}));
}

TEST_F(FakeAgentTest, CrashDuringTurnReportsTheAdapterStderr) {
  Json script;
  // The text chunk before the crash proves that events already received are still delivered ahead
  // of the error.
  script["turns"] = Json::array(
      {{{"steps", Json::array({{{"update", chunk("working")}},
                               {{"crash", {{"stderr", "fatal: adapter exploded\nat line 3\n"}, {"code", 3}}}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(chat("x1", channel)));
  // Sent while the adapter may still be starting; the message is kept and becomes the first turn.
  ASSERT_TRUE(send_agent_chat_message(services_.registry, "x1", "go"));
  ASSERT_TRUE(channel->wait_for_exit());
  // A turn cut off by a crash gives no result event. The error holds the exit status 3 and the
  // stderr text, whose inner line break is kept and whose last one is dropped.
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{
                kStarting, kNoOptions, kRunning, update_event(chunk("working")),
                R"({"kind":"error","message":"ACP session failed: Internal error: \"Process exited with exit status: 3: fatal: adapter exploded\\nat line 3\""})",
                kExit}));
  EXPECT_TRUE(wait_removed("x1"));
}

TEST_F(FakeAgentTest, StopThatTheAgentIgnoresFailsAfterFifteenSeconds) {
  Json script;
  // The agent takes notice of the cancel but never ends its turn, so only the time limit can
  // finish the run.
  script["turns"] = Json::array({{{"steps", Json::array({{{"waitCancel", true}}})}, {"onCancel", "ignore"}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("s1", channel, "go", false)));
  ASSERT_TRUE(channel->wait_for_kind("status", 2));
  // Taken before the stop is sent, so the measured time cannot come out shorter than the limit the
  // run itself waited.
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_agent_run(services_.registry, "s1"));
  // The wait is much longer than the limit under test, so a slow machine does not make the test
  // fail.
  ASSERT_TRUE(channel->wait_for_kind("error", 1, 40s));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped_at, kStopLimit);
  ASSERT_TRUE(channel->wait_for_exit());
  // The exit still counts as stopped, even though the agent did not cooperate and an error was
  // reported first.
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{
                kStarting, kNoOptions, kRunning,
                R"({"kind":"error","message":"ACP session failed: the agent did not acknowledge cancellation in time"})",
                kExitStopped}));
}

TEST_F(FakeAgentTest, StopDuringTurnThatTheAgentHonours) {
  Json script;
  // No onCancel is given, and the agent then ends its turn as cancelled. The run passes that on as
  // a normal result before the exit, with no error.
  script["turns"] = Json::array({{{"steps", Json::array({{{"waitCancel", true}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("s2", channel, "go", false)));
  ASSERT_TRUE(channel->wait_for_kind("status", 2));
  ASSERT_TRUE(stop_agent_run(services_.registry, "s2"));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning,
                                                        R"({"kind":"result","stopReason":"cancelled"})", kExitStopped}));
}

TEST_F(FakeAgentTest, SplitAndCoalescedLinesReadTheSame) {
  // Pipes keep no message borders, so a line may arrive in pieces or several lines at once. Both
  // ways of writing must give the same events.
  for (const char* mode : {"split", "coalesce"}) {
    // Clears away the runner of the previous pass so that it can be installed afresh; removing a
    // file that does not exist is not an error.
    std::filesystem::remove(bin_ / "npx");
    std::filesystem::remove(bin_ / "node");
    Json script;
    script["output"] = mode;
    script["turns"] = Json::array({{{"steps", Json::array({{{"update", chunk("a")}}, {{"update", chunk("b")}}})}}});
    install_runner(script);
    auto channel = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(start(run(mode, channel, "x", false)));
    ASSERT_TRUE(channel->wait_for_exit());
    EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, update_event(chunk("a")),
                                                          update_event(chunk("b")), kEndTurn, kExit}))
        << mode;
  }
}

TEST_F(FakeAgentTest, OtherAgentRequestsAreAnsweredMethodNotFound) {
  Json script;
  // The agent asks the client to read a file, which the client said at initialize that it cannot
  // do.
  script["turns"] = Json::array(
      {{{"steps", Json::array({{{"call", {{"method", "fs/read_text_file"}, {"params", {{"path", "/etc/passwd"}}}}}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("o1", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  const auto answers = logged("callAnswer");
  ASSERT_EQ(answers.size(), 1u);
  // -32601 is JSON-RPC's code for an unknown method. The request gets an answer instead of
  // silence, so the agent is not left waiting and the run reaches its exit.
  EXPECT_EQ(answers[0]["error"]["code"], -32601);
}

TEST_F(FakeAgentTest, RunnerThatDiesAtOnceReportsItsStderr) {
  // Closes its input, then asks us something: our answer meets a closed pipe.
  tmp_.write("bin/npx",
             "#!/bin/sh\nexec 0<&-\necho '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x/y\",\"params\":{}}'\n"
             "/bin/sleep 0.3\necho 'npm ERR! 404 Not Found' >&2\nexit 1\n",
             true);
  std::filesystem::create_symlink(NODE_PROGRAM, bin_ / "node");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("d1", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  // The error names the exit status and stderr, not the failed write to the closed pipe, so the
  // user sees the real cause. The short sleep in the script leaves time for that write to happen
  // before the process ends.
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{
                kStarting,
                R"({"kind":"error","message":"ACP session failed: Internal error: \"Process exited with exit status: 1: npm ERR! 404 Not Found\""})",
                kExit}));
}

TEST_F(FakeAgentTest, MessageNestedTooDeepIsIgnoredWithoutHarm) {
  // A request whose params nest 100,000 arrays deep, then a normal death.
  const std::size_t depth = 100'000;
  // The brackets are balanced, so the message is valid JSON and only its depth is unusual. It is
  // put together as plain text: 100,000 opening brackets and as many closing ones.
  tmp_.write("deep.json", R"({"jsonrpc":"2.0","id":1,"method":"x/y","params":{"p":)" + std::string(depth, '[') +
                              std::string(depth, ']') + "}}\n");
  tmp_.write("bin/npx",
             "#!/bin/sh\n/bin/cat '" + (tmp_.path() / "deep.json").string() +
                 "'\n/bin/sleep 0.3\necho 'went too deep' >&2\nexit 1\n",
             true);
  std::filesystem::create_symlink(NODE_PROGRAM, bin_ / "node");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("deep", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  // The deep request leaves no event of its own. The run goes on reading and reports the later
  // death of the process just as it would without it.
  EXPECT_EQ(channel->texts(),
            (std::vector<std::string>{
                kStarting,
                R"({"kind":"error","message":"ACP session failed: Internal error: \"Process exited with exit status: 1: went too deep\""})",
                kExit}));
}

TEST_F(FakeAgentTest, BinaryStderrIsCarriedAsValidText) {
  // Octal 377 is the byte 0xFF, which can never occur in valid UTF-8.
  tmp_.write("bin/npx", "#!/bin/sh\nprintf 'x\\377y' >&2\nexit 2\n", true);
  std::filesystem::create_symlink(NODE_PROGRAM, bin_ / "node");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("d2", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  // Starting, error and exit. The count is checked first because the next line reads entry 1.
  ASSERT_EQ(channel->events().size(), 3u);
  // The bad byte is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD, while x and y stay as they
  // were. The y may follow the last escape directly because it is not a hexadecimal digit.
  EXPECT_EQ(channel->events()[1]["message"],
            "ACP session failed: Internal error: \"Process exited with exit status: 2: x\xEF\xBF\xBDy\"");
}

TEST_F(FakeAgentTest, EndingTheRunEndsWhatTheAdapterStarted) {
  Json script;
  // Makes the adapter start an idle process of its own, which would outlive the run if only the
  // adapter itself were ended.
  script["turns"] = Json::array({{{"steps", Json::array({{{"spawnIdle", true}}})}}});
  install_runner(script);
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("k1", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  const int pid = logged("idlePid").at(0).get<int>();
  // Gone, or a zombie waiting for its new parent.
  bool ended = false;
  // Looks up to 200 times, 10 ms apart, so about two seconds at most, since the process may take a
  // moment to go after the exit event.
  for (int i = 0; i < 200 && !ended; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // In /proc the state letter follows the program name in brackets, so ") Z " marks a zombie. If
    // the file cannot be read, the process is gone.
    ended = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
}

TEST_F(FakeAgentTest, CommandsDuringSetUp) {
  install_runner(Json::object());
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(chat("u1", channel)));
  // The adapter is still starting: the change is dropped, the interrupt
  // ignored, and the message becomes the first turn.
  ASSERT_TRUE(set_agent_chat_config(services_.registry, "u1", "model", "m"));
  ASSERT_TRUE(interrupt_agent_chat(services_.registry, "u1"));
  ASSERT_TRUE(send_agent_chat_message(services_.registry, "u1", "first"));
  ASSERT_TRUE(channel->wait_for_kind("result"));
  ASSERT_TRUE(interrupt_agent_chat(services_.registry, "u1"));  // idle: ignored
  ASSERT_TRUE(stop_agent_run(services_.registry, "u1"));
  ASSERT_TRUE(channel->wait_for_exit());
  // Only the message had any effect: there is no config_error for the dropped change and no
  // cancelled result for either interrupt.
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kNoOptions, kRunning, kEndTurn, kExitStopped}));
  EXPECT_TRUE(received("session/set_config_option").empty());
  EXPECT_TRUE(received("session/cancel").empty());
  EXPECT_EQ(received("session/prompt").at(0)["params"]["prompt"][0]["text"], "first");
}

// The stop arrives while the adapter is still being set up. The run ends without an error, a
// result or the options event, and the exit is marked as stopped.
TEST_F(FakeAgentTest, StopDuringSetUpEndsWithoutFurtherEvents) {
  install_runner(Json::object());
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(chat("q1", channel)));
  ASSERT_TRUE(stop_agent_run(services_.registry, "q1"));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_EQ(channel->texts(), (std::vector<std::string>{kStarting, kExitStopped}));
  EXPECT_TRUE(wait_removed("q1"));
}

TEST_F(FakeAgentTest, FrontEndGoneRunStillEndsAndLeaves) {
  install_runner(Json::object());
  auto channel = std::make_shared<RecordingChannel>();
  // Closed before the start, so the run has no listener from its very first event. It must still
  // finish and leave the registry, or its id would stay taken.
  channel->close();
  ASSERT_TRUE(start(run("g1", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  EXPECT_TRUE(wait_removed("g1"));
}

TEST_F(FakeAgentTest, StartChecksInOrderAndFailedStartsLeaveNoTrace) {
  install_runner(Json::object());
  auto channel = std::make_shared<RecordingChannel>();
  // Builds a valid request and changes one thing in it. The id is the same each time, so an entry
  // left behind by a failed start would make the next one fail as already in progress.
  auto with = [&](auto change) {
    auto r = run("bad", channel, "x", false);
    change(r);
    return start(std::move(r));
  };
  // Two faults at once: the endpoint is the one reported, so it is checked before the agent's
  // name.
  EXPECT_EQ(with([](StartRequest& r) {
              r.mcp_endpoint = "http://evil.com/functions/v1/mcp";
              r.agent = "nope";
            }).error(),
            AppError::message("unsupported MCP endpoint: http://evil.com/functions/v1/mcp"));
  EXPECT_EQ(with([](StartRequest& r) { r.mcp_token = "ghp_x"; }).error(), AppError::message("invalid Vexlor PAT"));
  EXPECT_EQ(with([](StartRequest& r) { r.agent = "Claude"; }).error(), AppError::message("unknown agent: Claude"));
  EXPECT_EQ(with([](StartRequest& r) { r.vault_name = "missing"; }).error(), AppError::message("vault not found: missing"));
  // Two of the three names are missing and the first of them is reported.
  EXPECT_EQ(with([](StartRequest& r) { r.extra_vault_names = {"extra", "gone", "also-gone"}; }).error(),
            AppError::message("vault not found: gone"));
  EXPECT_EQ(with([](StartRequest& r) { r.agent = "claude"; }).error(),
            AppError::message("claude CLI not found on this machine"));
  // None of the refused starts sent even a starting event, and the registry is empty again.
  EXPECT_TRUE(channel->events().empty());
  EXPECT_TRUE((*services_.registry.runs->lock())->empty());

  std::filesystem::remove(bin_ / "npx");
  EXPECT_EQ(with([](StartRequest&) {}).error(), AppError::message("Node.js or Bun is required to run the agent"));
  // Node itself is still found, so the runtime status says yes while the start says no: a start
  // with Node also needs npx.
  EXPECT_EQ(to_json_js_runtime_status(detect_js_runtime_blocking()),
            R"({"found":true,"kind":"node","path":")" + (bin_ / "node").string() + R"("})");
  EXPECT_TRUE(channel->events().empty());
}

TEST_F(FakeAgentTest, SecondStartWithALiveIdIsRefused) {
  install_runner(Json::object());
  auto first = std::make_shared<RecordingChannel>();
  auto second = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(chat("dup", first)));
  // The id is taken by the time the first start returns, even though that run is still setting up.
  // The second caller gets an error and its channel stays silent.
  EXPECT_EQ(start(chat("dup", second)).error(), AppError::message("run already in progress: dup"));
  EXPECT_TRUE(second->events().empty());
  // Waits until set-up is over, so that the stop comes after the options event and the list below
  // is certain.
  ASSERT_TRUE(first->wait_for_kind("config_options"));
  ASSERT_TRUE(stop_agent_run(services_.registry, "dup"));
  ASSERT_TRUE(first->wait_for_exit());
  EXPECT_EQ(first->texts(), (std::vector<std::string>{kStarting, kNoOptions, kExitStopped}));
}

TEST_F(FakeAgentTest, BunWhenNodeIsMissing) {
  install_runner(Json::object(), "bun");
  EXPECT_EQ(to_json_js_runtime_status(detect_js_runtime_blocking()),
            R"({"found":true,"kind":"bun","path":")" + (bin_ / "bun").string() + R"("})");
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(start(run("b1", channel, "x", false)));
  ASSERT_TRUE(channel->wait_for_exit());
  // Bun runs a package with its x command, where npx takes -y to skip its question. The package
  // and version are the same.
  EXPECT_EQ(logged("start").at(0)["argv"], Json::array({"x", kCodexPackage}));
  // With neither runtime left, the status still has all its members, with null for kind and path.
  std::filesystem::remove(bin_ / "bun");
  EXPECT_EQ(to_json_js_runtime_status(detect_js_runtime_blocking()), R"({"found":false,"kind":null,"path":null})");
}

}  // namespace
}  // namespace vexlor::agent_run::testing
