/*
 * Checks how git is started: its environment, its arguments, its error texts and its handling of
 * credentials. The StubGit tests put a shell script named git first on PATH; it writes what it was
 * given to files that the tests read back. The credential tests use the real git, because only git
 * itself can show which helper it asks. Throughout, the token may reach git by environment
 * variable, but not by argument or for another host.
 */
#include "process/git.hpp"

#include "process/runner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexlor::process {
namespace {

using namespace std::chrono_literals;

const char* kToken = "ghp_secretTOKEN123";

// Each test runs in its own process (ctest), so changing PATH here reaches
// only this test's children.
class StubGit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("bin/git",
               "#!/bin/sh\n"
               "/usr/bin/env > \"${0%/*}/../env.txt\"\n"
               "printf '%s\\n' \"$@\" > \"${0%/*}/../argv.txt\"\n"
               "echo stub-out\n",
               true);
    // Copied into a string before PATH changes, since setenv may invalidate the pointer from
    // getenv.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.path() / "bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  std::string env_lines() const { return testing::read_file(dir_.path() / "env.txt"); }
  std::string argv_lines() const { return testing::read_file(dir_.path() / "argv.txt"); }

  testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(StubGit, WithoutTokenOnlyTheNoPromptVariables) {
  auto out = run_git(dir_.path(), {"status", "--porcelain"}, kGitTimeout);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  // The newline that echo prints is stripped from the returned output.
  EXPECT_EQ(*out, "stub-out");
  const std::string env = env_lines();
  for (const char* line : {"GIT_TERMINAL_PROMPT=0\n", "GIT_ASKPASS=echo\n", "SSH_ASKPASS_REQUIRE=never\n",
                           "GCM_INTERACTIVE=never\n"}) {
    EXPECT_NE(env.find(line), std::string::npos) << line;
  }
  for (const char* name : {"VEXLOR_GIT_TOKEN=", "GIT_CONFIG_COUNT=", "GIT_CONFIG_KEY_0="}) {
    EXPECT_EQ(env.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(argv_lines(), "status\n--porcelain\n");
}

TEST_F(StubGit, TokenTravelsInTheEnvironmentNeverInArguments) {
  auto out = run_git(dir_.path(), {"clone", "--", "https://github.com/o/r", "o__r"}, kGitTransferTimeout,
                     GitToken{kToken, "github.com"});
  ASSERT_TRUE(out.has_value());
  const std::string env = env_lines();
  EXPECT_NE(env.find(std::string("VEXLOR_GIT_TOKEN=") + kToken + "\n"), std::string::npos);
  EXPECT_NE(env.find("GIT_CONFIG_COUNT=2\n"), std::string::npos);
  EXPECT_NE(env.find("GIT_CONFIG_KEY_0=credential.helper\n"), std::string::npos);
  // An empty credential.helper makes git forget the helpers configured so far, so entry 1 is the
  // only one left to ask.
  EXPECT_NE(env.find("GIT_CONFIG_VALUE_0=\n"), std::string::npos);
  EXPECT_NE(env.find("GIT_CONFIG_KEY_1=credential.helper\n"), std::string::npos);
  EXPECT_NE(env.find("VEXLOR_GIT_HOST=github.com\n"), std::string::npos);
  EXPECT_EQ(argv_lines().find(kToken), std::string::npos);

  // The environment block keeps the documented order.
  const auto vars = git_environment(GitToken{kToken, "github.com"});
  const std::vector<std::string> names = {"GIT_TERMINAL_PROMPT", "GIT_ASKPASS", "SSH_ASKPASS_REQUIRE",
                                          "GCM_INTERACTIVE", "VEXLOR_GIT_TOKEN", "GIT_CONFIG_COUNT",
                                          "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0", "GIT_CONFIG_KEY_1",
                                          "GIT_CONFIG_VALUE_1", "VEXLOR_GIT_HOST"};
  // Stops the test on a wrong count, before the loop indexes both lists.
  ASSERT_EQ(vars.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(vars[i].first, names[i]);
}

TEST_F(StubGit, FailureTextsUseTheGitWording) {
  dir_.write("bin/git", "#!/bin/sh\nexit 128\n", true);
  EXPECT_EQ(run_git(dir_.path(), {"status", "--porcelain"}, kGitTimeout).error().display(),
            "git: `git status --porcelain` failed");
  // exec replaces the shell with sleep, so ending the process at the timeout leaves no sleeping
  // child behind. The limit appears in the error text as `1s`.
  dir_.write("bin/git", "#!/bin/sh\nexec /bin/sleep 30\n", true);
  EXPECT_EQ(run_git(dir_.path(), {"fetch", "origin"}, 1s).error().display(),
            "git: `git fetch origin` timed out after 1s");
  ::setenv("PATH", (dir_.path() / "nowhere").c_str(), 1);
  EXPECT_EQ(run_git(dir_.path(), {"status"}, kGitTimeout).error().display(),
            "git: failed to spawn git (is git installed and on PATH?): program not found");
}

// Asks real git for credentials the way a clone over https would.
Result<std::string> credential_fill(const testing::TempDir& dir, const std::optional<GitToken>& token,
                                    const std::string& host) {
  // This helper answers for every host, so its password turns up whenever git still consults the
  // user's configuration.
  dir.write("user.gitconfig", "[credential]\n\thelper = \"!f() { echo username=u; echo password=from-user-helper; }; f\"\n");
  auto env = git_environment(token);
  // Takes the place of the real user's global file; with the system file switched off below, the
  // result does not depend on the machine's own settings.
  env.emplace_back("GIT_CONFIG_GLOBAL", (dir.path() / "user.gitconfig").string());
  env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  // After the -c script, "sh" becomes $0 and the host becomes $1, so the host is passed as data
  // and not pasted into the script. The blank line printed last ends the request to git.
  ProcessDescription d{"sh",
                       {"-c", "printf 'protocol=https\\nhost=%s\\npath=o/r.git\\n\\n' \"$1\" | git credential fill",
                        "sh", host},
                       dir.path(), std::move(env), {}};
  return run_with_timeout(std::move(d), 30s, "git credential fill", Wording::Program);
}

TEST(GitCredentialHelper, AnswersOnlyTheRepositoryHostAndHidesUserHelpers) {
  testing::TempDir dir;
  auto same = credential_fill(dir, GitToken{kToken, "github.com"}, "github.com");
  ASSERT_TRUE(same.has_value()) << same.error().display();
  EXPECT_NE(same->find("username=x-access-token\n"), std::string::npos) << *same;
  EXPECT_NE(same->find(std::string("password=") + kToken), std::string::npos) << *same;

  auto other = credential_fill(dir, GitToken{kToken, "github.com"}, "evil.example");
  // Git may fail here or answer with something useless; both are accepted, so the checks search
  // whichever text came back.
  const std::string other_text = other ? *other : other.error().text;
  EXPECT_EQ(other_text.find(kToken), std::string::npos) << other_text;
  EXPECT_EQ(other_text.find("from-user-helper"), std::string::npos) << other_text;

  // Without a token the user's own helper is asked as usual.
  auto plain = credential_fill(dir, std::nullopt, "github.com");
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(plain->find("password=from-user-helper"), std::string::npos);
}

// The scheme matches in any case, but the host keeps its spelling. A user part is dropped and a
// port is kept: `git.example.com:8443` stays whole. Other schemes, the scp form, an empty host and
// a host with a space give no value.
TEST(CredentialHostOfUrl, TakesHostAndPortOfHttpsUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://github.com/o/r.git", "github.com"},
      {"HTTPS://GitHub.com/o/r", "GitHub.com"},
      {"https://x-access-token@github.com/o/r", "github.com"},
      {"https://git.example.com:8443/o/r", "git.example.com:8443"},
      {"https://github.com", "github.com"},
      {"http://github.com/o/r", std::nullopt},
      {"git@github.com:o/r.git", std::nullopt},
      {"file:///tmp/r.git", std::nullopt},
      {"https://", std::nullopt},
      {"https://a b/c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(credential_host_of_url(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace vexlor::process
