#include "vault/vaults.hpp"

#include "git_fixture.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class Clone : public GitFixture {};

TEST(CloneRules, RepositoryUrls) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"https://github.com/o/r.git", nullptr},
      {"ssh://git@github.com/o/r.git", nullptr},
      {"git@github.com:o/r.git", nullptr},
      {"http://github.com/o/r.git", "unsupported repository url: http://github.com/o/r.git"},
      {"file:///tmp/r.git", "unsupported repository url: file:///tmp/r.git"},
      {"git://github.com/o/r", "unsupported repository url: git://github.com/o/r"},
      {"@github.com:o/r", "unsupported repository url: @github.com:o/r"},
      {"git@:o/r", "unsupported repository url: git@:o/r"},
      {"git@github.com:", "unsupported repository url: git@github.com:"},
      {"C:\\repos\\docs", "unsupported repository url: C:\\repos\\docs"},
      {"/tmp/r.git", "unsupported repository url: /tmp/r.git"},
      {"https://github.com/o/r\n", "unsupported repository url: https://github.com/o/r\n"},
      // A password never appears in the answer.
      {"https://user:s3cret@github.com/o/r.git", "repository url must not contain a password"},
      {"ssh://git:s3cret@github.com/o/r.git", "repository url must not contain a password"},
      {"http://user:s3cret@github.com/o/r.git", "repository url must not contain a password"},
      {"https://x-access-token@github.com/o/r.git", nullptr},
      // git takes a "/" before the first ":" for a local path, "@" or not.
      {"/tmp/a@b:c", "unsupported repository url: /tmp/a@b:c"},
      {"./repo@host:path", "unsupported repository url: ./repo@host:path"},
      {"dir/git@host:o/r", "unsupported repository url: dir/git@host:o/r"},
      {"git@host:o/r@v:2", nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_clone_url(c.url);
    EXPECT_EQ(r ? "" : r.error().display(), c.error ? c.error : "") << c.url;
  }
}

TEST(CloneRules, BranchNames) {
  for (const char* ok_name : {"main", "release/1.2", "feature_x-2"}) EXPECT_TRUE(validate_branch_name(ok_name)) << ok_name;
  for (const char* bad : {"", "-x", "/x", "x/", "a..b", "a//b", "a b", "a\nb", "caf\xc3\xa9"}) {
    EXPECT_EQ(validate_branch_name(bad).error().display(), std::string("invalid branch name: ") + bad);
  }
}

TEST_F(Clone, ClonesOverHttpsAndRefusesATakenName) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  auto v = clone_vault_blocking(app(), "https://remote.test/docs.git", "o__docs", std::string("tok"));
  ASSERT_TRUE(v.has_value()) << v.error().display();
  EXPECT_EQ(*v, (LocalVault{"o__docs", (vaults() / "o__docs").string(), "main", "https://remote.test/docs.git", false}));
  EXPECT_EQ(read_file(vaults() / "o__docs/docs/a.md"), "a\n");
  // The token never lands in the repository's configuration.
  EXPECT_EQ(read_file(vaults() / "o__docs/.git/config").find("tok"), std::string::npos);

  fs::create_directories(vaults() / "empty");
  EXPECT_EQ(clone_vault_blocking(app(), "https://remote.test/docs.git", "empty", std::nullopt).error().display(),
            "vault already exists: empty");
  EXPECT_TRUE(fs::is_directory(vaults() / "empty"));
  EXPECT_EQ(clone_vault_blocking(app(), "https://remote.test/docs.git", "o__docs", std::nullopt).error().display(),
            "vault already exists: o__docs");
  EXPECT_TRUE(fs::exists(vaults() / "o__docs/docs/a.md"));  // the clean-up never touched it
  // The URL is checked before the name.
  EXPECT_EQ(clone_vault_blocking(app(), "http://x/y", "..", std::nullopt).error().display(),
            "unsupported repository url: http://x/y");
}

TEST_F(Clone, SimultaneousClonesIntoOneNameNeverDeleteEachOther) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  for (int round = 0; round < 3; ++round) {
    const std::string name = "race" + std::to_string(round);
    Result<LocalVault> results[2];
    std::thread other([&] { results[1] = clone_vault_blocking(app(), "https://remote.test/docs.git", name, std::nullopt); });
    results[0] = clone_vault_blocking(app(), "https://remote.test/docs.git", name, std::nullopt);
    other.join();
    ASSERT_NE(results[0].has_value(), results[1].has_value()) << round;
    const auto& lost = results[0] ? results[1] : results[0];
    EXPECT_EQ(lost.error().display(), "vault already exists: " + name);
    EXPECT_EQ(read_file(vaults() / name / "docs/a.md"), "a\n");
  }
}

TEST_F(Clone, FailedCloneLeavesNothingBehind) {
  auto r = clone_vault_blocking(app(), "https://remote.test/missing.git", "docs", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AppError::Kind::Git);
  EXPECT_FALSE(fs::exists(vaults() / "docs"));
  make_remote("missing", {{"docs/a.md", "a\n"}});
  EXPECT_TRUE(clone_vault_blocking(app(), "https://remote.test/missing.git", "docs", std::nullopt));
}

TEST_F(Clone, RefreshMovesToTheRemoteBranch) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  const fs::path other = clone_into_vaults("docs", "other");
  write(other / "docs/a.md", "newer\n");
  git(other, {"commit", "-qam", "newer"});
  git(other, {"push", "-q", "origin", "HEAD"});
  git(other, {"push", "-q", "origin", "HEAD:refs/heads/release/1"});

  auto r = refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(read_file(v / "docs/a.md"), "newer\n");
  EXPECT_EQ(r->branch, "main");

  // A branch only the remote has is created by the checkout.
  auto release = refresh_vault_to_remote_blocking(app(), "v", "release/1", std::nullopt);
  ASSERT_TRUE(release.has_value()) << release.error().display();
  EXPECT_EQ(release->branch, "release/1");
  auto missing = refresh_vault_to_remote_blocking(app(), "v", "nope", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, AppError::Kind::Git);

  EXPECT_EQ(refresh_vault_to_remote_blocking(app(), "gone", "bad branch", std::nullopt).error().display(),
            "vault not found: gone");
  EXPECT_EQ(refresh_vault_to_remote_blocking(app(), "v", "bad branch", std::nullopt).error().display(),
            "invalid branch name: bad branch");
}

TEST_F(Clone, RefreshNeverDiscardsLocalWork) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");

  write(v / "docs/a.md", "unsaved edit\n");
  EXPECT_EQ(refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt).error().display(),
            "cannot refresh vault v: it has uncommitted changes; sync it first");
  EXPECT_EQ(read_file(v / "docs/a.md"), "unsaved edit\n");

  git(v, {"commit", "-qam", "local only"});
  EXPECT_EQ(refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt).error().display(),
            "cannot refresh vault v: it has commits that are not on its remote; sync it first");
  EXPECT_EQ(git(v, {"log", "-1", "--format=%s"}), "local only");

  // A commit on a detached head would be lost as well.
  git(v, {"push", "-q", "origin", "HEAD"});
  git(v, {"checkout", "-q", "--detach"});
  write(v / "docs/a.md", "detached work\n");
  git(v, {"commit", "-qam", "detached"});
  EXPECT_FALSE(refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt).has_value());
  EXPECT_EQ(read_file(v / "docs/a.md"), "detached work\n");
}

TEST_F(Clone, GitItselfRefusesTransportsOtherThanHttpsAndSsh) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  git(v, {"remote", "set-url", "origin", "https://remote.test/docs.git"});

  // The test's configuration rewrites this https URL to a file:// one.
  process::set_allowed_git_protocols("https:ssh");
  auto r = clone_vault_blocking(app(), "https://remote.test/docs.git", "docs", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("transport 'file' not allowed"), std::string::npos) << r.error().display();
  EXPECT_FALSE(fs::exists(vaults() / "docs"));
  // Nor does a fetch of an existing vault go there.
  auto refreshed = refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_NE(refreshed.error().display().find("transport 'file' not allowed"), std::string::npos);
}

TEST_F(Clone, ClonesKilledHalfwayAreNeitherListedNorInTheWay) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  // What killed clones leave: one of an ended process, one of ours.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path theirs = vaults() / (".cloning-" + std::to_string(ended) + "-0");
  const fs::path ours = vaults() / (".cloning-" + std::to_string(::getpid()) + "-99");
  for (const fs::path& left : {theirs, ours}) {
    fs::create_directories(vaults());
    git(vaults(), {"clone", "-q", remote("docs").string(), left.filename().string()});
    fs::remove(left / "docs/a.md");
  }
  auto listed = list_vaults_blocking(app());
  ASSERT_TRUE(listed.has_value()) << listed.error().display();
  EXPECT_TRUE(listed->empty());
  EXPECT_FALSE(fs::exists(theirs));
  EXPECT_FALSE(fs::exists(ours));

  // A later clone of the same repository gets a whole vault.
  git(vaults(), {"clone", "-q", remote("docs").string(), ours.filename().string()});
  auto v = clone_vault_blocking(app(), "https://remote.test/docs.git", "docs", std::nullopt);
  ASSERT_TRUE(v.has_value()) << v.error().display();
  EXPECT_EQ(read_file(vaults() / "docs/docs/a.md"), "a\n");
  EXPECT_FALSE(fs::exists(ours));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(vaults())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"docs"});
}

TEST_F(Clone, RefreshOfAVaultWithoutCommitsTakesTheRemoteBranch) {
  git(dir_.path(), {"init", "-q", "--bare", remote("empty").string()});
  auto v = clone_vault_blocking(app(), "https://remote.test/empty.git", "v", std::nullopt);
  ASSERT_TRUE(v.has_value()) << v.error().display();
  // Someone else pushes the first commit.
  const fs::path other = dir_.path() / "other";
  git(dir_.path(), {"clone", "-q", remote("empty").string(), other.string()});
  write(other / "docs/a.md", "first\n");
  git(other, {"add", "-A"});
  git(other, {"commit", "-qm", "first"});
  git(other, {"push", "-q", "origin", "HEAD:main"});

  auto r = refresh_vault_to_remote_blocking(app(), "v", "main", std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->branch, "main");
  EXPECT_EQ(read_file(vaults() / "v/docs/a.md"), "first\n");
}

}  // namespace
}  // namespace vexlor::vault
