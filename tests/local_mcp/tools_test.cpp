/*
 * Drives the tool server through the same dispatch call for each MCP method, against real cloned
 * vaults in a temporary folder. Requests go in as JSON text, run as coroutines on the runtime, and
 * come back as a result or a protocol error. Events and revealed folders are recorded by callbacks
 * instead of reaching a desktop. The tests keep two kinds of failure apart: bad arguments give a
 * successful outcome marked isError, while an unknown tool or a failing operation gives an
 * McpError.
 */
#include "local_mcp/tools.hpp"

#include "local_mcp/vault_access.hpp"
#include "vault/git_fixture.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace vexlor::local_mcp {
namespace {

// The tools over real vaults: git repositories in a temporary
// application-data folder.
class ToolDispatch : public vault::testing::GitFixture {
 protected:
  // The remote holds a hidden file that listings must leave out, and `plain` is a folder without a
  // git repository, which must not count as a vault. The base SetUp runs first, since the remote
  // and the vault folder come from that fixture.
  void SetUp() override {
    GitFixture::SetUp();
    make_remote("notes", {{"docs/intro.md", "# Intro\r\n"}, {".hidden/x.md", "x"}});
    clone_into_vaults("notes", "notes");
    write(vaults() / "plain" / "readme.md", "not a vault");
    ToolServices s;
    s.runtime = &runtime_;
    s.vault = vault_store_access(app());
    s.emit = [this](std::string_view name, const Json& payload) -> Status {
      events_.emplace_back(std::string(name), payload);
      return ok();
    };
    s.reveal = [this](const std::string& folder) -> Status {
      revealed_.push_back(folder);
      return ok();
    };
    server_ = new_local_mcp_server(std::make_shared<const ToolServices>(std::move(s)));
  }

  // Blocks the test thread until the coroutine ends. The temporaries in this expression, the
  // parsed params among them, live until get() returns, so the coroutine can still refer to them
  // while it runs.
  McpOutcome dispatch(const std::string& method, std::string_view params) {
    return asio::co_spawn(runtime_.executor(), server_->dispatch_request(method, Json::parse(params)),
                          asio::use_future)
        .get();
  }
  // For calls expected to produce a tool result, which includes results with isError true. On a
  // protocol error it records the failure and returns null JSON, so it never reads a missing
  // value.
  Json call(std::string_view params) {
    auto out = dispatch("tools/call", params);
    EXPECT_TRUE(out) << (out ? "" : out.error().message);
    return out ? *out : Json();
  }
  // The counterpart of call(): a tool result is a test failure here, and a default McpError stands
  // in for the missing one.
  McpError call_error(std::string_view params) {
    auto out = dispatch("tools/call", params);
    EXPECT_FALSE(out) << (out ? out->dump() : "");
    return out ? McpError{} : out.error();
  }

  // The services hold a plain pointer to this. It is declared before server_, so it is destroyed
  // after it.
  Runtime runtime_{2};
  // Filled by the emit callback during a call and read by the tests once dispatch() has returned.
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::string> revealed_;
  std::unique_ptr<LocalMcpServer> server_;
};

TEST_F(ToolDispatch, ToolListIsSortedByName) {
  // A cursor is accepted but changes nothing: the whole list comes back as one page, without
  // nextCursor.
  auto list = dispatch("tools/list", R"({"cursor":"x"})");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& t : list->at("tools")) names.push_back(t.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"list_local_docs", "list_local_vaults", "open_in_app", "read_local_doc",
                                             "reveal_in_finder", "write_local_doc"}));
  EXPECT_FALSE(list->contains("nextCursor"));
}

TEST_F(ToolDispatch, FixedAnswersAndUnknownMethods) {
  EXPECT_EQ(dispatch("ping", "null")->dump(), "{}");
  EXPECT_EQ(dispatch("prompts/list", R"({"cursor":"c"})")->dump(), R"({"prompts":[]})");
  EXPECT_EQ(dispatch("resources/list", "{}")->dump(), R"({"resources":[]})");
  EXPECT_EQ(dispatch("resources/templates/list", "{}")->dump(), R"({"resourceTemplates":[]})");
  EXPECT_EQ(dispatch("completion/complete", "{}")->dump(), R"({"completion":{"values":[]}})");
  for (const char* m : {"logging/setLevel", "prompts/get", "resources/read", "resources/subscribe",
                        "resources/unsubscribe", "tasks/get", "tasks/list", "tasks/result", "tasks/cancel",
                        "Tools/List", "whatever/else"}) {
    // The error message is the method name as sent. Names are case-sensitive, so `Tools/List` is
    // as unknown as an invented one.
    EXPECT_EQ(dispatch(m, "{}").error(), (McpError{-32601, m}));
  }
}

TEST_F(ToolDispatch, InitializeNegotiatesTheProtocolVersion) {
  auto info = dispatch("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{}})");
  EXPECT_EQ(info->dump(),
            R"({"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"vexlor-local","version":"0.7.1"},"instructions":"Local tools for the Vexlor desktop app: read/write cloned vault docs and open them in the app."})");
  EXPECT_EQ(dispatch("initialize", R"({"protocolVersion":"2026-07-28"})")->at("protocolVersion"), "2026-07-28");
  // A version the server knows is echoed, as above. An unknown one, one with a trailing space, a
  // missing one and a number all fall back to 2025-11-25 instead of failing the handshake.
  for (const char* other : {R"({"protocolVersion":"2027-01-01"})", R"({"protocolVersion":"2025-06-18 "})", "{}",
                            R"({"protocolVersion":5})"}) {
    EXPECT_EQ(dispatch("initialize", other)->at("protocolVersion"), "2025-11-25") << other;
  }
  EXPECT_EQ(kInstructions.size(), 94u);
}

TEST_F(ToolDispatch, TaskAndLookupRefusals) {
  EXPECT_EQ(call_error(R"({"name":"Open_in_app","arguments":{"vault":"notes"}})"), (McpError{-32602, "tool not found"}));
  EXPECT_EQ(call_error(R"({"name":" open_in_app"})"), (McpError{-32602, "tool not found"}));
  // `task` is looked at before the tool is found missing: an unknown name with a task gives the
  // task error, not "tool not found". An empty object already counts as a task.
  EXPECT_EQ(call_error(R"({"name":"nope","task":{}})"), (McpError{-32603, "Task processing not implemented"}));
  EXPECT_EQ(call_error(R"({"name":"list_local_vaults","task":{}})"),
            (McpError{-32602, "Tool does not support task-based invocation"}));
  EXPECT_EQ(call_error(R"({"name":"read_local_doc","task":{"ttl":5},"arguments":{"vault":"notes","path":"docs/intro.md"}})"),
            (McpError{-32602, "Tool does not support task-based invocation"}));
}

TEST_F(ToolDispatch, ArgumentFailuresAreToolResultsMarkedAsErrors) {
  // Goes through call(), not call_error(), because the caller gets an ordinary result that
  // explains the mistake. With both fields missing, `vault` is the one reported.
  EXPECT_EQ(call(R"({"name":"read_local_doc"})").dump(),
            R"({"content":[{"type":"text","text":"failed to deserialize parameters: missing field `vault`"}],"isError":true})");
  EXPECT_EQ(call(R"({"name":"read_local_doc","arguments":{"vault":"notes"}})").at("content")[0].at("text"),
            "failed to deserialize parameters: missing field `path`");
  EXPECT_EQ(call(R"({"name":"read_local_doc","arguments":{"vault":1,"path":"a.md"}})").at("content")[0].at("text"),
            "failed to deserialize parameters: invalid type: integer `1`, expected a string");
  EXPECT_EQ(call(R"({"name":"open_in_app","arguments":{"vault":"notes","path":3}})").at("isError"), true);
  // The call with a numeric path failed before anything was emitted.
  EXPECT_TRUE(events_.empty());
}

TEST_F(ToolDispatch, ToolsWorkOnTheVaults) {
  EXPECT_EQ(call(R"({"name":"read_local_doc","arguments":{"vault":"notes","path":"docs/intro.md"}})").dump(),
            R"({"content":[{"type":"text","text":"# Intro\r\n"}],"isError":false})");
  // Neither `new` nor `deep` exists yet, so the write has to create them. The later checks build
  // on this file: it appears in the listing and makes the vault dirty.
  EXPECT_EQ(call(R"({"name":"write_local_doc","arguments":{"vault":"notes","path":"new/deep/a.md","markdown":"x"}})").dump(),
            R"({"content":[{"type":"text","text":"written"}],"isError":false})");
  EXPECT_EQ(vexlor::testing::read_file(vaults() / "notes/new/deep/a.md"), "x");

  const Json docs = call(R"({"name":"list_local_docs","arguments":{"vault":"notes"}})");
  // .hidden/x.md is in the clone but not in the list.
  EXPECT_EQ(docs.at("structuredContent").dump(), R"({"paths":["docs/intro.md","new/deep/a.md"]})");
  // The text content repeats the structured result as JSON, for clients that read text only.
  EXPECT_EQ(docs.at("content")[0].at("text"), docs.at("structuredContent").dump());

  const Json listed_vaults = call(R"({"name":"list_local_vaults","arguments":{"anything":[1,{}]}})");
  // Unknown arguments are ignored, and `plain` is not listed.
  ASSERT_EQ(listed_vaults.at("structuredContent").at("vaults").size(), 1u);
  const Json& listed = listed_vaults.at("structuredContent").at("vaults")[0];
  EXPECT_EQ(listed.at("name"), "notes");
  EXPECT_EQ(listed.at("branch"), "main");
  EXPECT_EQ(listed.at("isDirty"), true);  // the write above is not committed
  EXPECT_EQ(listed_vaults.at("content")[0].at("text"), listed_vaults.at("structuredContent").dump());

  EXPECT_EQ(call(R"({"name":"reveal_in_finder","arguments":{"vault":"notes"}})").at("content")[0].at("text"),
            "revealed");
  EXPECT_EQ(revealed_, std::vector<std::string>{(vaults() / "notes").string()});
}

// "tools/call" answered at once: only a read of a small document already in
// memory, with the answer the task would give; everything else is left to it.
TEST_F(ToolDispatch, OnlyPlainReadsAreAnsweredAtOnce) {
  const auto read_intro = Json::parse(R"({"name":"read_local_doc","arguments":{"vault":"notes","path":"docs/intro.md"}})");
  auto now = server_->call_tool_now(read_intro);
  // Two layers are tested: whether an immediate answer was given, and whether that answer is a
  // success.
  ASSERT_TRUE(now && *now);
  EXPECT_EQ((*now)->dump(), call(read_intro.dump()).dump());
  // Each of these must be declined, not answered with an error, even where the failure is already
  // certain, as with an unknown vault. Params of the wrong shape, such as a string for `arguments`
  // or an array at the top, must be declined too, without throwing.
  for (const char* params : {
           R"({"name":"read_local_doc","arguments":{"vault":"notes","path":"docs/missing.md"}})",
           R"({"name":"read_local_doc","arguments":{"vault":"ghost","path":"docs/intro.md"}})",
           R"({"name":"read_local_doc","arguments":{"vault":"notes"}})",
           R"({"name":"read_local_doc","arguments":{"vault":"notes","path":"docs/intro.md"},"task":{}})",
           R"({"name":"read_local_doc","arguments":"x"})",
           R"({"name":"Read_local_doc","arguments":{"vault":"notes","path":"docs/intro.md"}})",
           R"({"name":"write_local_doc","arguments":{"vault":"notes","path":"docs/x.md","markdown":"x"}})",
           R"({"name":"list_local_vaults"})",
           R"({"name":"open_in_app","arguments":{"vault":"notes"}})",
           R"([])",
       }) {
    EXPECT_FALSE(server_->call_tool_now(Json::parse(params)).has_value()) << params;
  }
  // Declining must have no effect: the write in the list above did not happen.
  EXPECT_FALSE(std::filesystem::exists(vaults() / "notes/docs/x.md"));
  EXPECT_TRUE(events_.empty());
}

// A missing path is emitted as null and an empty one as "", so the receiver can tell them apart.
// The call for `plain` fails before the emit, which leaves two events from three calls.
TEST_F(ToolDispatch, OpenInAppEmitsOnlyForAnExistingVault) {
  EXPECT_EQ(call(R"({"name":"open_in_app","arguments":{"vault":"notes"}})").at("content")[0].at("text"), "opened");
  EXPECT_EQ(call(R"({"name":"open_in_app","arguments":{"vault":"notes","path":""}})").at("content")[0].at("text"),
            "opened");
  EXPECT_EQ(call_error(R"({"name":"open_in_app","arguments":{"vault":"plain","path":"a.md"}})"),
            (McpError{-32603, "vault not found: plain"}));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].first, "local-mcp:open");
  EXPECT_EQ(events_[0].second.dump(), R"({"vault":"notes","path":null})");
  EXPECT_EQ(events_[1].second.dump(), R"({"vault":"notes","path":""})");
}

TEST_F(ToolDispatch, ToolFailuresAreProtocolErrors) {
  EXPECT_EQ(call_error(R"({"name":"read_local_doc","arguments":{"vault":"ghost","path":"a.md"}})"),
            (McpError{-32603, "vault not found: ghost"}));
  EXPECT_EQ(call_error(R"({"name":"list_local_docs","arguments":{"vault":""}})"),
            (McpError{-32603, "vault name must not be empty"}));
  // Only the prefix is compared, since the rest of an I/O message depends on the system.
  EXPECT_EQ(call_error(R"({"name":"read_local_doc","arguments":{"vault":"notes","path":"missing.md"}})").message.substr(0, 4),
            "io: ");
}

TEST_F(ToolDispatch, ControlCharactersInNamesAndPathsAreRefused) {
  // The length is given because a C string would end at the NUL: 20 characters of prefix plus the
  // 6 of `no\0tes` make 26.
  EXPECT_EQ(call_error(R"({"name":"list_local_docs","arguments":{"vault":"no\u0000tes"}})"),
            (McpError{-32603, std::string("invalid vault name: no\0tes", 26)}));
  EXPECT_EQ(call_error(R"({"name":"write_local_doc","arguments":{"vault":"notes","path":"a\u0001.md","markdown":""}})"),
            (McpError{-32603, "invalid document path: a\x01.md"}));
  // The vault is judged before the path.
  EXPECT_EQ(call_error(R"({"name":"read_local_doc","arguments":{"vault":"ghost","path":"a\n.md"}})"),
            (McpError{-32603, "vault not found: ghost"}));
  EXPECT_EQ(call_error(R"({"name":"open_in_app","arguments":{"vault":"notes","path":"a\u001f"}})").message,
            "invalid document path: a\x1f");
  EXPECT_TRUE(events_.empty());
}

// Only the runtime and list_vaults are set, as this call needs nothing else. The exception thrown
// in the job has to come back as an McpError; if it escaped through the future, get() would throw
// it into the test.
TEST_F(ToolDispatch, JobPanicsBecomeTheRuntimeText) {
  ToolServices s;
  s.runtime = &runtime_;
  s.vault.list_vaults = []() -> Result<Json> { throw std::runtime_error("boom \"x\""); };
  auto server = new_local_mcp_server(std::make_shared<const ToolServices>(std::move(s)));
  auto out = asio::co_spawn(runtime_.executor(),
                            server->dispatch_request("tools/call", Json::parse(R"({"name":"list_local_vaults"})")),
                            asio::use_future)
                 .get();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, -32603);
  // The prefix alone is checked, which leaves the rest of the wording free.
  EXPECT_TRUE(out.error().message.starts_with("task ")) << out.error().message;
}

}  // namespace
}  // namespace vexlor::local_mcp
