/*
 * Drives claude CLI detection, MCP registration and terminal launch against shell scripts standing
 * in for the real programs. The fixture points PATH at a temporary bin directory, so a test
 * decides what can be found there by writing a script or leaving it out. The fake claude appends
 * its arguments to a log before running its body, and the tests read that log back to compare
 * exact argument lists run by run. The launch fixture adds vault directories, a resolver and a
 * fake terminal on top. Scripts have to be written before the call under test, because the lookup
 * happens during that call.
 */
#include "claude/claude_cli.hpp"
#include "claude/commands.hpp"
#include "claude/launch.hpp"

#include "support/temp_dir.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace vexlor::claude {
namespace {

using testing::TempDir;
using testing::read_file;

// Splits a log of NUL-terminated arguments, one run per line of "--".
std::vector<std::vector<std::string>> runs_in(const std::filesystem::path& log) {
  // NUL separators let an argument hold spaces or newlines and still read back as one. The marker
  // that closes a run is "--end--", so "mcp\0add\0--end--\0" becomes one run {"mcp", "add"}. The
  // loop relies on a NUL after the last entry, which the fake's printf writes.
  std::vector<std::vector<std::string>> runs;
  const std::string text = read_file(log);
  std::size_t pos = 0;
  std::vector<std::string> current;
  while (pos < text.size()) {
    const std::size_t end = text.find('\0', pos);
    std::string arg = text.substr(pos, end - pos);
    pos = end + 1;
    if (arg == "--end--") {
      runs.push_back(std::move(current));
      // A moved-from vector has an unspecified state, so it is cleared before the next run is
      // collected.
      current.clear();
    } else {
      current.push_back(std::move(arg));
    }
  }
  return runs;
}

class ClaudeCli : public ::testing::Test {
 protected:
  ClaudeCli() {
    // PATH is replaced for the whole process, not extended, so a claude installed on the machine
    // is not picked up.
    bin_ = dir_.path() / "bin";
    std::filesystem::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
  }
  // A fake `claude` that logs its arguments, then runs `body`.
  void fake_claude(const std::string& body) {
    // The log is appended to, and writing a new script does not clear it, so runs add up over a
    // whole test.
    dir_.write("bin/claude",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log().string() +
                   "'; done\nprintf -- '--end--\\0' >> '" + log().string() + "'\n" + body,
               true);
  }
  // The file appears when the fake first runs, so its absence proves that claude was not started.
  std::filesystem::path log() const { return dir_.path() / "argv.log"; }

  TempDir dir_;
  std::filesystem::path bin_;
};

TEST_F(ClaudeCli, DetectionReportsPathAndVersion) {
  EXPECT_EQ(to_json_claude_cli_status(detect_claude_cli_blocking()), R"({"found":false,"path":null,"version":null})");

  fake_claude("echo '  2.1.0 (Claude Code)  '\n");
  auto status = detect_claude_cli_blocking();
  EXPECT_EQ(status, (ClaudeCliStatus{true, (bin_ / "claude").string(), "2.1.0 (Claude Code)"}));
  EXPECT_EQ(runs_in(log()), (std::vector<std::vector<std::string>>{{"--version"}}));

  // Blank output from a successful run gives a version that is present but empty, unlike the
  // failing run below, which gives no version at all.
  fake_claude("echo '   '\n");
  EXPECT_EQ(detect_claude_cli_blocking().version, std::optional<std::string>(""));

  fake_claude("echo broken >&2; exit 3\n");
  status = detect_claude_cli_blocking();
  EXPECT_TRUE(status.found);
  EXPECT_FALSE(status.version);
  EXPECT_EQ(to_json_claude_cli_status(status),
            R"({"found":true,"path":")" + (bin_ / "claude").string() + R"(","version":null})");
}

TEST_F(ClaudeCli, RegistrationRemovesThenAddsAndNeverReturnsTheToken) {
  const std::string token = "vexlor_pat_SECRET123";
  // In the add call $9 is "--header" and ${10} is its value; the braces are needed because the
  // shell reads $10 as $1 followed by 0. The remove step fails here, and registration must still
  // go on to add.
  fake_claude("if [ \"$2\" = remove ]; then echo 'no such server' >&2; exit 1; fi\necho \"Added $9 ${10}\"\n");
  auto out = register_claude_mcp_blocking("https://x.co/functions/v1/mcp", token);
  ASSERT_TRUE(out) << out.error().text;
  // The tool echoes the header back, so the token has to be replaced in successful output too,
  // while the log below shows that the tool itself received the real one.
  EXPECT_EQ(*out, "Added --header Authorization: Bearer [redacted]");
  EXPECT_EQ(runs_in(log()),
            (std::vector<std::vector<std::string>>{
                {"mcp", "remove", "--scope", "user", "vexlor"},
                {"mcp", "add", "--scope", "user", "--transport", "http", "vexlor", "https://x.co/functions/v1/mcp",
                 "--header", "Authorization: Bearer " + token}}));
}

TEST_F(ClaudeCli, FailedAddReportsTheToolsErrorWithoutTheToken) {
  const std::string token(64, 'f');
  fake_claude("if [ \"$2\" = add ]; then echo \"  bad header ${10}  \" >&2; exit 1; fi\n");
  auto out = register_local_mcp_blocking({token, 7});
  ASSERT_FALSE(out);
  // The error is the tool's stderr, trimmed of its outer spaces and with the token replaced.
  EXPECT_EQ(out.error(), AppError::other("bad header Authorization: Bearer [redacted]"));
  // Run 0 is the remove and run 1 the add, where index 7 is the URL built from port 7.
  EXPECT_EQ(runs_in(log()).at(1).at(7), "http://127.0.0.1:7/mcp");

  // With nothing printed there is no tool text to report, so the message falls back to the
  // program's path.
  fake_claude("exit 2\n");
  EXPECT_EQ(register_local_mcp_blocking({token, 7}).error().text, "`" + (bin_ / "claude").string() + "` failed");
}

TEST_F(ClaudeCli, ChecksComeBeforeTheToolIsLookedFor) {
  // No fake is installed in this test. The first call has both a bad endpoint and a bad token, and
  // the endpoint error wins; the next has just the bad token; the last passes both checks and so
  // reaches the lookup.
  EXPECT_EQ(register_claude_mcp_blocking("http://evil/functions/v1/mcp", "x").error().text,
            "unsupported MCP endpoint: http://evil/functions/v1/mcp");
  EXPECT_EQ(register_claude_mcp_blocking("https://x.co/functions/v1/mcp", "x").error().text, "invalid Vexlor PAT");
  EXPECT_EQ(register_claude_mcp_blocking("https://x.co/functions/v1/mcp", "vexlor_pat_1").error(),
            AppError::message("claude CLI not found on this machine"));
}

TEST_F(ClaudeCli, LocalRegistrationWaitsForTheEndpoint) {
  fake_claude("exit 0\n");
  Runtime runtime(1);
  local_mcp::LocalMcpState state;
  // The coroutine runs on the runtime's executor while get() blocks the test thread until it has
  // finished.
  auto out = asio::co_spawn(runtime.executor(), register_local_mcp(runtime, state), asio::use_future).get();
  EXPECT_EQ(out.error().text, "local MCP server is not ready yet");
  EXPECT_FALSE(std::filesystem::exists(log()));
  // Once the port and token are published, the same call goes through, with 4242 in the URL and
  // "tok" in the header.
  local_mcp::publish_local_mcp_info(state, {"tok", 4242});
  out = asio::co_spawn(runtime.executor(), register_local_mcp(runtime, state), asio::use_future).get();
  ASSERT_TRUE(out);
  EXPECT_EQ(runs_in(log()).at(1),
            (std::vector<std::string>{"mcp", "add", "--scope", "user", "--transport", "http", "vexlor-local",
                                      "http://127.0.0.1:4242/mcp", "--header", "Authorization: Bearer tok"}));
}

class ClaudeLaunch : public ClaudeCli {
 protected:
  ClaudeLaunch() {
    for (const char* v : {"main", "docs", "ops"}) dir_.write(std::string("vaults/") + v + "/.git/HEAD", "x");
    // The resolver captures the fixture to reach its directory, so it must not outlive the test. A
    // name counts as a vault when its directory contains .git.
    resolve_ = [this](const std::string& name) -> Result<std::filesystem::path> {
      auto dir = dir_.path() / "vaults" / name;
      if (!std::filesystem::exists(dir / ".git")) return fail(AppError::message("vault not found: " + name));
      return dir;
    };
    // A real display (the end-to-end run under Xvfb) is kept.
    ::setenv("DISPLAY", ":99", 0);
  }
  // A fake terminal that runs its `-e` command the way xterm does.
  void fake_terminal() { dir_.write("bin/x-terminal-emulator", "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n", true); }

  VaultResolver resolve_;
};

TEST_F(ClaudeLaunch, PromptReachesClaudeAsOneArgumentAndTheReplyDoesNotWait) {
  fake_terminal();
  const auto release = dir_.path() / "release";
  const auto cwd_log = dir_.path() / "cwd";
  // Claude Code stays "open" until the test lets it go.
  fake_claude("pwd > '" + cwd_log.string() + "'\nwhile [ ! -e '" + release.string() +
              "' ]; do sleep 0.05; done\n");
  // Quotes, operators, expansions and a newline would each change or split the prompt if a shell
  // read it unquoted on the way.
  const std::string prompt = R"(say "hi" 100% ^caret! & echo pwned | cat < in > out (a) ; $HOME `id` $(id) 'q')"
                             "\nsecond line";
  Runtime runtime(1);
  auto status = asio::co_spawn(runtime.executor(),
                               open_vault_in_claude_code(runtime, resolve_, "main", {"docs", "main"}, prompt),
                               asio::use_future)
                    .get();
  ASSERT_TRUE(status) << status.error().text;
  // The call has returned while Claude Code is still running.
  EXPECT_FALSE(std::filesystem::exists(release));
  // Waits up to 4 seconds (400 × 10 ms) for the fake to start, since the launch returns without
  // waiting for it.
  for (int i = 0; i < 400 && !std::filesystem::exists(cwd_log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Written before the assertions, so the fake's loop can end even when one of them fails.
  dir_.write("release", "");
  ASSERT_TRUE(std::filesystem::exists(cwd_log));
  EXPECT_EQ(read_file(cwd_log), (dir_.path() / "vaults/main").string() + "\n");
  // The arguments are logged before the body creates cwd_log, so this run is complete by now.
  // "main" is passed as an extra directory although it is also the working directory.
  EXPECT_EQ(runs_in(log()), (std::vector<std::vector<std::string>>{
                                {"--add-dir", (dir_.path() / "vaults/docs").string(), "--add-dir",
                                 (dir_.path() / "vaults/main").string(), prompt}}));
}

TEST_F(ClaudeLaunch, NoPromptAndEmptyPrompt) {
  // No prompt adds no argument, while an empty prompt is still passed as one empty argument.
  EXPECT_EQ(claude_arguments({}, std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(claude_arguments({}, ""), std::vector<std::string>{""});
}

TEST_F(ClaudeLaunch, VaultsAreResolvedBeforeClaudeIsLookedFor) {
  // Claude is absent throughout, so a vault error shows that resolving came first. Of the two
  // unknown extras, the earlier one, x1, is reported.
  EXPECT_EQ(open_vault_in_claude_code_blocking(resolve_, "ghost", {}, std::nullopt).error().text, "vault not found: ghost");
  EXPECT_EQ(open_vault_in_claude_code_blocking(resolve_, "main", {"docs", "x1", "x2"}, std::nullopt).error().text,
            "vault not found: x1");
  EXPECT_EQ(open_vault_in_claude_code_blocking(resolve_, "main", {"docs"}, std::nullopt).error(),
            AppError::message("claude CLI not found on this machine"));
}

TEST_F(ClaudeLaunch, WithoutADisplayTheLaunchFailsClearly) {
  fake_claude("exit 0\n");
  fake_terminal();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // Both display variables are gone at this point. The fixture's constructor sets DISPLAY again
  // for the next test, as gtest builds a new fixture for each.
  auto status = open_vault_in_claude_code_blocking(resolve_, "main", {}, "x");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "cannot open a terminal window: no graphical display (DISPLAY is not set)");
  EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(ClaudeLaunch, ATerminalThatFailsAtOnceIsReported) {
  fake_claude("exit 0\n");
  // The terminal's own stderr, trimmed, becomes the error text when it exits with a failure
  // straight away.
  dir_.write("bin/x-terminal-emulator", "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n", true);
  auto status = open_vault_in_claude_code_blocking(resolve_, "main", {}, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "cannot open display");
}

// The real terminal emulator on a real X display: run by
// e2e/local_mcp_claude_terminal.sh under Xvfb, skipped elsewhere.
TEST_F(ClaudeLaunch, RealTerminalPassesTheArgumentsUnchanged) {
  if (std::getenv("VEXLOR_TEST_REAL_TERMINAL") == nullptr) GTEST_SKIP() << "needs an X display (see e2e)";
  ::setenv("PATH", (bin_.string() + ":/usr/local/bin:/usr/bin:/bin").c_str(), 1);
  // The fake's directory stays first in PATH, so it is still the claude that is found, while the
  // system directories supply the terminal and mv.
  const auto done = dir_.path() / "done";
  // Writing to a temporary name and then renaming it means the polling loop cannot see a
  // half-written file.
  fake_claude("pwd > '" + done.string() + ".tmp'; mv '" + done.string() + ".tmp' '" + done.string() + "'\n");
  const std::string prompt = R"(a "quoted" 100% ^ ! & | < > ( ) ; $HOME `id` 'x')";
  ASSERT_TRUE(open_vault_in_claude_code_blocking(resolve_, "main", {"docs"}, prompt));
  for (int i = 0; i < 1000 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(done));
  EXPECT_EQ(read_file(done), (dir_.path() / "vaults/main").string() + "\n");
  EXPECT_EQ(runs_in(log()), (std::vector<std::vector<std::string>>{
                                {"--add-dir", (dir_.path() / "vaults/docs").string(), prompt}}));
}

}  // namespace
}  // namespace vexlor::claude
