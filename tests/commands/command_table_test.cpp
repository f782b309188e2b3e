/*
 * Runs the full command table against a fake shell and a temporary data folder, and tests the
 * helpers that write attachments to disk. In the first half a name and JSON arguments become a
 * request, handle_invoke dispatches it, and the awaited reply is compared as a value or error
 * text, so one call covers argument reading, the command body and the reply. The commands share
 * one context, from which a test can remove states. The second half calls the file helpers
 * directly and checks modes, links and folder ownership on the real file system.
 */
#include "lib/commands/command_table.hpp"
#include "lib/commands/open_file.hpp"

#include "commands/fake_shell.hpp"
#include "support/other_user.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace vexlor::commands {
namespace {

using testing::FakeShell;
using testing::TempDir;
using Reply = std::expected<Json, std::string>;

// The order of the members matters: context is built from runtime, data and shell, and table from
// runtime and context, and C++ initialises members as they are declared. Destruction runs the
// other way, so table goes before the things it was built from.
class Table : public ::testing::Test {
 protected:
  TempDir data;
  Runtime runtime{2};
  FakeShell shell;
  CommandContext context{runtime, data.path(), shell, std::make_shared<meeting_prompt::MeetingPromptState>(),
                         std::make_shared<system_audio::SystemAudioState>(), std::make_shared<agent_run::AgentRuns>(),
                         std::make_shared<local_mcp::LocalMcpState>()};
  CommandTable table{runtime, command_table(context)};

  // Sends one command through the table and blocks until its reply arrives. The promise is shared
  // with the reply callback, which may run on another thread, so it stays alive even if this
  // function has already given up waiting.
  Reply invoke(std::string name, Json args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    CommandRequest request;
    request.name = std::move(name);
    request.args = std::move(args);
    // Accepts whatever reference it is given and returns a sink that drops messages, so ids such
    // as 1 and 9 in the tests below need no setup. A channel argument can still fail by being
    // absent.
    request.open_channel = [](const Json&) -> std::optional<ChannelPtr> {
      struct Sink : Channel {
        bool send(const Json&) override { return true; }
      };
      return std::make_shared<Sink>();
    };
    request.reply = ReplyHandle(request.name, [promise](Result<Json> r) {
      promise->set_value(r ? Reply(std::move(*r)) : Reply(std::unexpected(r.error().display())));
    });
    // For an unknown name handle_invoke returns false and leaves the reply to its caller, so the
    // text is returned here directly and not through the promise.
    if (!table.handle_invoke(request)) return std::unexpected(shell::command_not_found(request.name));
    // The limit makes a command that does not answer show up as a failed comparison rather than a
    // hung test run.
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::unexpected("no reply");
    return reply.get();
  }
};

TEST_F(Table, HasTheFortyOneCommandsInOrderEachWhereItRuns) {
  using enum Runs;
  // The pairs are compared as a sequence, so adding, moving or removing a command, or changing
  // where it runs, means changing this list too.
  const std::vector<std::pair<std::string, Runs>> expected = {
      {"meeting_prompt_state", Inline},         {"meeting_prompt_ready", Inline},
      {"meeting_prompt_dismiss", Inline},       {"meeting_prompt_accept", Inline},
      {"set_meeting_prompt_enabled", Inline},   {"system_audio_supported", Inline},
      {"start_system_audio", Inline},           {"stop_system_audio", Inline},
      {"set_tray_labels", Inline},              {"stop_agent_run", Inline},
      {"send_agent_permission", Inline},        {"send_agent_chat_message", Inline},
      {"set_agent_chat_config", Inline},        {"interrupt_agent_chat", Inline},
      {"register_local_mcp", TaskAndPool},      {"start_agent_chat", Task},
      {"start_agent_run", Task},                {"detect_js_runtime", TaskAndPool},
      {"open_vault_in_claude_code", TaskAndPool}, {"register_claude_mcp", TaskAndPool},
      {"detect_claude_cli", TaskAndPool},       {"list_vaults", TaskAndPool},
      {"clone_vault", TaskAndPool},             {"refresh_vault_to_remote", TaskAndPool},
      {"sync_vault", TaskAndPool},              {"list_doc_entries", TaskAndPool},
      {"read_doc_source", TaskAndPool},         {"read_doc_attachment", TaskAndPool},
      {"read_doc_at_ref", TaskAndPool},         {"doc_history", TaskAndPool},
      {"write_document", TaskAndPool},          {"write_file_base64", TaskAndPool},
      {"move_document", TaskAndPool},           {"delete_doc_file", TaskAndPool},
      {"create_doc_folder", TaskAndPool},       {"delete_doc_folder", TaskAndPool},
      {"read_document", TaskAndPool},           {"list_documents", TaskAndPool},
      {"read_file_base64", TaskAndPool},        {"open_temp_file", Task},
      {"open_vault_file", Task},
  };
  std::vector<std::pair<std::string, Runs>> actual;
  for (const auto& command : table.commands()) actual.emplace_back(command->name, command->runs());
  EXPECT_EQ(actual, expected);
}

// Builds complete arguments for start_agent_chat, or with `unattended` added for start_agent_run.
// The agent name is one the commands do not know, so arguments that read well end in `unknown
// agent: nope`, which tells a test that reading got through.
Json run_args(bool chat) {
  Json args = {{"runId", "run-1"}, {"vaultName", "v"}, {"extraVaultNames", Json::array()}, {"prompt", "go"}};
  if (!chat) args["unattended"] = true;
  args.update(Json{{"agent", "nope"},
                   {"modelId", nullptr},
                   {"mcpEndpoint", "https://cloud.example.com/functions/v1/mcp"},
                   {"mcpToken", "vexlor_pat_0123456789abcdef"},
                   {"onEvent", {{"__channel__", 1}}}});
  return args;
}

TEST_F(Table, AgentAndClaudeCommandsReadTheirArgumentsInOrderThenRun) {
  const std::string unknown_agent = "unknown agent: nope";
  // Each variant below differs from the complete arguments in one key. A null prompt is fine for a
  // chat but a type error for a run, so the two commands read the same key by different rules.
  Json chat_without_prompt = run_args(true);
  chat_without_prompt["prompt"] = nullptr;
  Json run_without_unattended = run_args(false);
  run_without_unattended.erase("unattended");
  Json run_with_null_prompt = run_args(false);
  run_with_null_prompt["prompt"] = nullptr;
  // The missing channel is reported although the agent is unknown too, which shows that the
  // channel is read before the agent is looked up.
  Json chat_without_channel = run_args(true);
  chat_without_channel.erase("onEvent");

  struct Case {
    const char* name;
    Json args;
    std::string reply;
  };
  // The replies come from two stages: `invalid args` texts from reading, the others from the
  // command body once reading is done. For open_vault_in_claude_code the braces around 1 make a
  // JSON array, so the error concerns its element; with an empty array the same command gets
  // further and fails on the vault instead.
  const std::vector<Case> cases = {
      {"start_agent_chat", chat_without_prompt, unknown_agent},
      {"start_agent_run", run_args(false), unknown_agent},
      {"start_agent_run", run_without_unattended,
       "invalid args `unattended` for command `start_agent_run`: command start_agent_run missing required key "
       "unattended"},
      {"start_agent_run", run_with_null_prompt,
       "invalid args `prompt` for command `start_agent_run`: invalid type: null, expected a string"},
      {"start_agent_chat", chat_without_channel,
       "invalid args `onEvent` for command `start_agent_chat`: command start_agent_chat missing required key onEvent"},
      {"send_agent_permission", {{"runId", "r"}, {"requestId", "q"}},
       "invalid args `optionId` for command `send_agent_permission`: command send_agent_permission missing required "
       "key optionId"},
      {"set_agent_chat_config", {{"runId", "r"}, {"configId", "c"}, {"valueId", "v"}}, "no active run: r"},
      {"send_agent_chat_message", {{"runId", "r"}, {"text", "hi"}}, "no active run: r"},
      {"stop_agent_run", Json::object(),
       "invalid args `runId` for command `stop_agent_run`: command stop_agent_run missing required key runId"},
      {"open_vault_in_claude_code", {{"vaultName", "v"}, {"extraVaultNames", {1}}},
       "invalid args `extraVaultNames` for command `open_vault_in_claude_code`: invalid type: integer `1`, expected "
       "a string"},
      {"open_vault_in_claude_code", {{"vaultName", "v"}, {"extraVaultNames", Json::array()}}, "vault not found: v"},
      {"register_claude_mcp", {{"endpoint", "e"}},
       "invalid args `token` for command `register_claude_mcp`: command register_claude_mcp missing required key "
       "token"},
      {"register_claude_mcp", {{"endpoint", "ftp://x"}, {"token", "t"}}, "unsupported MCP endpoint: ftp://x"},
      {"register_local_mcp", Json::object(), "local MCP server is not ready yet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.name, c.args), Reply(std::unexpected(c.reply))) << c.name << " " << c.args.dump();
  }
  // What these two commands find depends on the machine running the test, so only the shape of the
  // reply is checked: three keys, with `found` a boolean. Both count as successful replies whether
  // or not something was found.
  auto runtime_status = invoke("detect_js_runtime", Json::object());
  ASSERT_TRUE(runtime_status) << runtime_status.error();
  EXPECT_EQ(runtime_status->size(), 3u);
  EXPECT_TRUE((*runtime_status)["found"].is_boolean());
  EXPECT_TRUE(runtime_status->contains("kind") && runtime_status->contains("path"));
  auto claude_status = invoke("detect_claude_cli", Json::object());
  ASSERT_TRUE(claude_status) << claude_status.error();
  EXPECT_EQ(claude_status->size(), 3u);
  EXPECT_TRUE((*claude_status)["found"].is_boolean());
  EXPECT_TRUE(claude_status->contains("path") && claude_status->contains("version"));
}

TEST_F(Table, ShellCommandsReachTheShell) {
  // The labels leave as one JSON object and must reach the shell field by field; a command with
  // nothing to return replies null.
  EXPECT_EQ(invoke("set_tray_labels", {{"labels", {{"open", "O"}, {"meetings", "M"}, {"quit", "Q"}}}}),
            Reply(Json(nullptr)));
  EXPECT_EQ(shell.tray.open, "O");
  EXPECT_EQ(shell.tray.meetings, "M");
  EXPECT_EQ(shell.tray.quit, "Q");
  // These expectations fit a system other than macOS: capture is reported as unsupported and
  // starting it fails, yet stopping it when nothing runs still succeeds.
  EXPECT_EQ(invoke("system_audio_supported", Json::object()), Reply(Json(false)));
  EXPECT_EQ(invoke("stop_system_audio", Json::object()), Reply(Json(nullptr)));
  EXPECT_EQ(invoke("start_system_audio", {{"onPcm", {{"__channel__", 9}}}}),
            Reply(std::unexpected("native system audio capture is only implemented on macOS")));
  for (bool enabled : {true, false}) {
    EXPECT_EQ(invoke("set_meeting_prompt_enabled", {{"enabled", enabled}}), Reply(Json(nullptr)));
  }
  EXPECT_EQ(invoke("meeting_prompt_state", Json::object()), Reply(Json(nullptr)));
  EXPECT_EQ(invoke("meeting_prompt_accept", {{"workspaceId", "w"}}),
            Reply(std::unexpected("invalid args `projectId` for command `meeting_prompt_accept`: command "
                                  "meeting_prompt_accept missing required key projectId")));
  // Only window operations and events enter this log, so the tray call at the top of the test
  // leaves no entry either.
  EXPECT_TRUE(shell.log.empty());  // the argument error stopped the body
}

TEST_F(Table, CommandsOfAStateStartUpDidNotPlaceFail) {
  // The table already exists at this point. The change still takes effect because the commands
  // look at the context when they run, not when the table is made.
  context.meeting_prompt = nullptr;
  context.agent_runs = nullptr;
  EXPECT_EQ(invoke("meeting_prompt_accept", Json::object()),
            Reply(std::unexpected("state MeetingPromptState is not managed")));
  // The empty arguments would be an error as well, but the missing state is reported first.
  EXPECT_EQ(invoke("start_agent_chat", Json::object()), Reply(std::unexpected("state AgentRuns is not managed")));
  EXPECT_EQ(invoke("stop_agent_run", Json::object()), Reply(std::unexpected("state AgentRuns is not managed")));
}

TEST_F(Table, OpenVaultFileHandsTheVaultsFileToTheOpener) {
  const auto vault = data.path() / "vaults" / "team__notes";
  // An empty .git directory is enough for the command to accept the folder as a vault; no real
  // repository is needed.
  std::filesystem::create_directories(vault / ".git");
  data.write("vaults/team__notes/docs/a.md", "# A");
  EXPECT_EQ(invoke("open_vault_file", {{"vaultName", "team__notes"}, {"path", "docs/a.md"}}), Reply(Json(nullptr)));
  // The opener gets the path inside the vault itself, not that of a copy.
  EXPECT_EQ(shell.opened, std::vector<std::filesystem::path>{vault / "docs" / "a.md"});
  // The shell's own error text must reach the caller behind the command's prefix.
  shell.open_fails = "no handler";
  EXPECT_EQ(invoke("open_vault_file", {{"vaultName", "team__notes"}, {"path", "docs/a.md"}}),
            Reply(std::unexpected("failed to open file: no handler")));
}

TEST_F(Table, OpenVaultFileRefusesPagesAndScripts) {
  const auto vault = data.path() / "vaults" / "team__notes";
  std::filesystem::create_directories(vault / ".git");
  // Each file is really there, so the refusal can only come from its extension and not from a
  // failed lookup.
  for (const std::string name : {"report.html", "setup.sh", "tool.py", "app.js"}) {
    data.write("vaults/team__notes/docs/" + name, "x");
    EXPECT_EQ(invoke("open_vault_file", {{"vaultName", "team__notes"}, {"path", "docs/" + name}}),
              Reply(std::unexpected("unsupported file extension: docs/" + name)));
  }
  EXPECT_TRUE(shell.opened.empty());
}

// The folder starts as a mere path under the temporary directory. Some tests let
// write_private_file create it, others first put a link or an open folder in its place.
class PrivateFile : public ::testing::Test {
 protected:
  TempDir temp;
  std::filesystem::path folder = temp.path() / "attachments";

  // lstat looks at a link itself instead of its target. The mask drops the file type but keeps the
  // setuid, setgid and sticky bits, so a comparison with 0700 also fails if one of those is set.
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

TEST_F(PrivateFile, WritesAPrivateFileInAPrivateFolderAndReplacesIt) {
  auto first = write_private_file(folder, "a.pdf", "one");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, folder / "a.pdf");
  // Both modes give access to the owner alone: 0700 lets the owner enter and list the folder, 0600
  // lets the owner read and write the file.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(*first), 0600u);
  // The name is taken by now, and the second write has to succeed and leave the new text alone,
  // not refuse or append.
  ASSERT_TRUE(write_private_file(folder, "a.pdf", "second"));
  EXPECT_EQ(testing::read_file(folder / "a.pdf"), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left
}

TEST_F(PrivateFile, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
  // This write is here to have the folder created with its private mode, so that the link can be
  // placed inside it.
  ASSERT_TRUE(write_private_file(folder, "seed.txt", ""));
  const auto target = temp.write("victim.txt", "keep");
  std::filesystem::create_symlink(target, folder / "a.txt");
  // Opening the name for writing in the usual way would follow the link and overwrite victim.txt.
  // Afterwards the name must hold a regular file with the new text while the target still reads
  // `keep`.
  ASSERT_TRUE(write_private_file(folder, "a.txt", "new"));
  EXPECT_EQ(testing::read_file(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "a.txt"));
  EXPECT_EQ(testing::read_file(folder / "a.txt"), "new");
}

TEST_F(PrivateFile, AFolderThatIsALinkOrSomeoneElsesIsRefused) {
  std::filesystem::create_directories(temp.path() / "elsewhere");
  // The link leads to a folder of the same user, so ownership cannot be the reason for the
  // refusal; being a link is enough.
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", folder);
  auto linked = write_private_file(folder, "a.txt", "x");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().display(),
            "io: the attachment folder " + folder.string() + " is not a private folder of this user");
  // The refusal has to come before anything is created, or the file would turn up behind the link.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "elsewhere"));

  if (::geteuid() == 0) {  // only root can hand a folder to another account
    const auto foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(write_private_file(foreign, "a.txt", "x"));
    EXPECT_TRUE(std::filesystem::is_empty(foreign));
  }
}

TEST_F(PrivateFile, AttachmentFolderSquattedByAnotherUserGivesWayToAFreshPrivateOne) {
  if (!testing::can_act_as_other_user()) GTEST_SKIP() << "needs root to start another user's process";
  // The usual name is worked out first so that the other user can take exactly the folder that
  // write_attachment would choose.
  const auto shared = testing::shared_folder(temp.path());
  const auto usual = attachment_folder_in(shared);
  // Mode 777 leaves the folder writable for this process too, so a mere check for write access
  // would accept it. The owner is what has to count.
  ASSERT_TRUE(testing::run_as_other_user("mkdir -m 777 \"$1\"", usual.string()));

  auto first = write_attachment(shared, "a.pdf", "one");
  ASSERT_TRUE(first) << first.error().display();
  const auto fresh = first->parent_path();
  EXPECT_NE(fresh, usual);
  EXPECT_EQ(fresh.parent_path(), shared);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the fresh folder is a sibling named after the usual one, with a dash and more text added.
  EXPECT_EQ(fresh.filename().string().rfind(usual.filename().string() + "-", 0), 0u) << fresh;
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_EQ(testing::read_file(*first), "one");
  EXPECT_TRUE(std::filesystem::is_empty(usual));  // nothing written where they can reach it

  auto second = write_attachment(shared, "b.pdf", "two");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->parent_path(), fresh);  // the session keeps its fresh folder
}

TEST_F(PrivateFile, AttachmentsGoToTheUsualFolderWhenNoOneTookIt) {
  auto written = write_attachment(temp.path(), "a.txt", "x");
  ASSERT_TRUE(written);
  // With the usual name free, no suffix is added. When the tests share a process, this also
  // requires that a fresh folder remembered for another location is not used here.
  EXPECT_EQ(*written, attachment_folder_in(temp.path()) / "a.txt");
}

TEST_F(PrivateFile, OurOwnFolderLeftOpenIsClosedAgain) {
  std::filesystem::create_directory(folder);
  // Set in a separate step because the umask would take bits away from the mode given at creation.
  std::filesystem::permissions(folder, std::filesystem::perms(0777));
  // An open folder that belongs to this user is repaired and used, unlike a link or another user's
  // folder, which is refused.
  ASSERT_TRUE(write_private_file(folder, "a.txt", "x"));
  EXPECT_EQ(mode_of(folder), 0700u);
}

}  // namespace
}  // namespace vexlor::commands
