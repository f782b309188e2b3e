/*
 * Runs real child processes through run_with_timeout and checks what comes back: trimmed standard
 * output on success, otherwise an error text drawn from standard error, a failed start or the time
 * limit. Many tests go through one helper that wraps a shell script in a ProcessDescription; the
 * others build the description themselves to set the wording, environment or folder. Where a
 * background process matters, the script writes its pid to a file that the test reads after the
 * run.
 */
#include "process/runner.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

namespace vexlor::process {
namespace {

using namespace std::chrono_literals;

Result<std::string> sh(const std::string& script, std::chrono::seconds limit = 10s,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
  // The third field is the working folder, left unset here. The fourth holds variables to set and
  // the last names variables to remove.
  ProcessDescription d{"sh", {"-c", script}, std::nullopt, std::move(env), {}};
  return run_with_timeout(std::move(d), limit, "sh", Wording::Program);
}

TEST(RunWithTimeout, OutcomesAndTheirTexts) {
  // Standard error counts when the exit code is not zero: "warning" with exit 0 still gives "ok",
  // while exit 3 gives the trimmed "bad thing" and drops "out". Blank error output and death by a
  // signal both fall back to the general text.
  struct Case {
    std::string script;
    Result<std::string> expected;
  } cases[] = {
      {"printf 'main\\n'", std::string("main")},
      {"true", std::string("")},
      {"echo warning >&2; echo ok", std::string("ok")},
      {"printf '\\n\\n  \\n' >&2; exit 1", fail(AppError::other("`sh` failed"))},
      {"echo out; printf '  bad thing\\n' >&2; exit 3", fail(AppError::other("bad thing"))},
      {"printf 'a\\377b'", std::string("a\xEF\xBF\xBD" "b")},
      {"kill -9 $$", fail(AppError::other("`sh` failed"))},
  };
  for (const auto& c : cases) EXPECT_EQ(sh(c.script), c.expected) << c.script;
}

TEST(RunWithTimeout, MissingProgramIsReportedWithEachWording) {
  // Program wording names the label it is given. Git wording reports git although the label is
  // "status", and TerminalLaunch reports cmd although the label is empty.
  ProcessDescription d{"vexlor-no-such-program", {}, std::nullopt, {}, {}};
  EXPECT_EQ(run_with_timeout(d, 5s, "vexlor-no-such-program", Wording::Program).error(),
            AppError::other("failed to spawn vexlor-no-such-program: program not found"));
  EXPECT_EQ(run_with_timeout(d, 5s, "status", Wording::Git).error(),
            AppError::git("failed to spawn git (is git installed and on PATH?): program not found"));
  EXPECT_EQ(run_with_timeout(d, 5s, "", Wording::TerminalLaunch).error(),
            AppError::other("failed to spawn cmd: program not found"));
}

TEST(RunWithTimeout, MegabytesOnBothStreamsDoNotBlock) {
  // 8 MiB on each stream, interleaved: a reader that drained one stream first
  // would leave the child stuck on the other's full pipe.
  auto out = sh("i=0; while [ $i -lt 8 ]; do head -c 1048576 /dev/zero | tr '\\0' a; "
                "head -c 1048576 /dev/zero | tr '\\0' b >&2; i=$((i+1)); done; echo end");
  ASSERT_TRUE(out.has_value()) << out.error().display();
  // Eight blocks of 1048576 letters plus "end" make 8388611 bytes; the newline after "end" is
  // trimmed.
  EXPECT_EQ(out->size(), 8u * 1048576 + 3);
  EXPECT_TRUE(out->ends_with("aend"));
}

bool process_is_gone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the pid can be signalled. A zombie still
  // answers, hence the look at its state below.
  if (::kill(pid, 0) != 0) return true;
  // Reparented and not yet reaped by whoever adopted it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself contain one, so the last is taken. The
  // state letter follows after one space: in "12 (sh) Z 1" the parenthesis is at index 6 and Z at
  // 8. An unreadable file leaves the line empty and counts as not gone, so the caller polls again.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(RunWithTimeout, HungChildAndTheGrandchildHoldingItsPipeAreKilled) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "grandchild.pid";
  // The background sleep inherits the shell's standard output, so killing the shell alone would
  // leave the pipe open and the sleep running.
  auto result = sh("sleep 300 & echo $! > '" + pid_file.string() + "'; sleep 300", 1s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AppError::other("`sh` timed out after 1s"));
  const pid_t grandchild = std::stoi(testing::read_file(pid_file));
  // A killed process can stay visible for a moment, so this polls up to 100 times at 20 ms, about
  // two seconds.
  for (int i = 0; i < 100 && !process_is_gone(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(process_is_gone(grandchild));
}

TEST(RunWithTimeout, AtTheLimitTheChildMayCleanUpBeforeItIsKilled) {
  testing::TempDir dir;
  const auto lock = dir.path() / "index.lock";
  // Like git: a lock file that the child removes when it is asked to end.
  std::ofstream(lock) << "held";
  // The shell sits in wait because a signal interrupts it and runs the trap at once; during a
  // foreground sleep the trap would be put off until the sleep ended. The result is still the
  // timeout text, although the child ends by itself with 143, which is 128 + 15 for SIGTERM.
  auto polite = sh("trap 'rm -f \"" + lock.string() + "\"; exit 143' TERM; sleep 300 & wait", 1s);
  ASSERT_FALSE(polite.has_value());
  EXPECT_EQ(polite.error(), AppError::other("`sh` timed out after 1s"));
  EXPECT_FALSE(std::filesystem::exists(lock));

  // A child that ignores the request is killed all the same, with its group.
  const auto pid_file = dir.path() / "stubborn.pid";
  // An empty trap makes the shell ignore SIGTERM, and ignored signals are inherited by the sleep
  // it starts, so neither process ends on the polite request.
  auto stubborn = sh("trap '' TERM; sleep 300 & echo $! > '" + pid_file.string() + "'; wait", 1s);
  ASSERT_FALSE(stubborn.has_value());
  EXPECT_EQ(stubborn.error(), AppError::other("`sh` timed out after 1s"));
  const pid_t grandchild = std::stoi(testing::read_file(pid_file));
  for (int i = 0; i < 100 && !process_is_gone(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(process_is_gone(grandchild));
}

TEST(RunWithTimeout, GrandchildKeepingThePipeOpenDoesNotHoldASuccessfulRun) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "grandchild.pid";
  // The shell exits at once while the sleep still holds its standard output, so the child's exit
  // does not bring end of file on the pipe.
  auto result = sh("sleep 60 & echo $! > '" + pid_file.string() + "'; echo done", 120s);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(*result, "done");
  ::kill(std::stoi(testing::read_file(pid_file)), SIGKILL);
}

TEST(RunWithTimeout, EnvironmentAddsReplaceAndRemove) {
  // The count of 1 shows that HOME was replaced and not listed twice. The form ${USER-unset}
  // prints "unset" when the variable is absent, not when it is merely empty.
  ProcessDescription d{"sh", {"-c", "env | grep -c '^HOME='; echo \"$HOME|${VEXLOR_X-unset}|${USER-unset}\""},
                       std::nullopt, {{"HOME", "/elsewhere"}, {"VEXLOR_X", "1"}}, {"USER"}};
  auto out = run_with_timeout(d, 10s, "sh", Wording::Program);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "1\n/elsewhere|1|unset");
}

TEST(RunWithTimeout, RunsInTheGivenFolderWithStdinClosed) {
  testing::TempDir dir;
  // The cat reads standard input to its end, so "eof" is reached only if the child has no open
  // input to wait on.
  ProcessDescription d{"sh", {"-c", "pwd; cat; echo eof"}, dir.path(), {}, {}};
  auto out = run_with_timeout(d, 10s, "sh", Wording::Program);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, std::filesystem::canonical(dir.path()).string() + "\neof");
}

}  // namespace
}  // namespace vexlor::process
