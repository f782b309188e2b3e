#include "vault/sync.hpp"

#include "git_fixture.hpp"
#include "vault/vaults.hpp"

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class Sync : public GitFixture {
 protected:
  std::string remote_head() { return git(dir_.path(), {"--git-dir", remote("docs").string(), "rev-parse", "main"}); }
};

TEST_F(Sync, ConflictingEditsAreBackedOutAndAnsweredTheSameEachTime) {
  make_remote("docs", {{"docs/a.md", "line one\n"}});
  const fs::path mine = clone_into_vaults("docs", "mine");
  const fs::path theirs = clone_into_vaults("docs", "theirs");

  write(theirs / "docs/a.md", "their line\n");
  auto first = sync_vault_blocking(app(), "theirs", "their edit");
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(*first, (SyncResult{SyncStatus::Synced, false, std::nullopt}));
  const std::string remote_before = remote_head();

  write(mine / "docs/a.md", "my line\n");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto r = sync_vault_blocking(app(), "mine", "my edit");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->status, SyncStatus::Conflict) << attempt;
    EXPECT_FALSE(r->pulled);
    ASSERT_TRUE(r->message.has_value());
    EXPECT_TRUE(r->message->starts_with("git: ")) << *r->message;
    EXPECT_NE(r->message->find("could not apply"), std::string::npos) << *r->message;
    EXPECT_FALSE(is_rebase_in_progress(mine));
    EXPECT_FALSE(fs::exists(mine / ".git/rebase-merge"));
    EXPECT_FALSE(fs::exists(mine / ".git/rebase-apply"));
    // The local commit stays; the remote is unchanged.
    EXPECT_EQ(git(mine, {"log", "-1", "--format=%s"}), "my edit");
    EXPECT_EQ(read_file(mine / "docs/a.md"), "my line\n");
    EXPECT_EQ(remote_head(), remote_before);
  }
}

TEST_F(Sync, CleanRebaseIsPulledAndPushed) {
  make_remote("docs", {{"docs/a.md", "a\n"}, {"docs/b.md", "b\n"}});
  const fs::path mine = clone_into_vaults("docs", "mine");
  const fs::path theirs = clone_into_vaults("docs", "theirs");

  // Nothing on either side: no commit, no pull, no push.
  const std::string head = git(mine, {"rev-parse", "HEAD"});
  EXPECT_EQ(sync_vault_blocking(app(), "mine", "sync"), (SyncResult{SyncStatus::Synced, false, std::nullopt}));
  EXPECT_EQ(git(mine, {"rev-parse", "HEAD"}), head);

  write(theirs / "docs/b.md", "b changed\n");
  ASSERT_TRUE(sync_vault_blocking(app(), "theirs", "theirs"));
  write(mine / "docs/a.md", "a changed\n");
  write(mine / "docs/new.md", "untracked\n");
  auto r = sync_vault_blocking(app(), "mine", "mine");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, (SyncResult{SyncStatus::Synced, true, std::nullopt}));
  EXPECT_EQ(remote_head(), git(mine, {"rev-parse", "HEAD"}));
  EXPECT_EQ(read_file(mine / "docs/b.md"), "b changed\n");
  EXPECT_EQ(git(mine, {"status", "--porcelain"}), "");

  // Only local commits: not pulled, but pushed.
  write(mine / "docs/a.md", "again\n");
  EXPECT_EQ(sync_vault_blocking(app(), "mine", "again"), (SyncResult{SyncStatus::Synced, false, std::nullopt}));
  EXPECT_EQ(remote_head(), git(mine, {"rev-parse", "HEAD"}));
}

TEST_F(Sync, VaultsWithoutRemoteOrCommits) {
  const fs::path empty = local_vault("empty");
  EXPECT_EQ(sync_vault_blocking(app(), "empty", "sync"), (SyncResult{SyncStatus::Synced, false, std::nullopt}));

  const fs::path solo = local_vault("solo");
  write(solo / "docs/a.md", "a\n");
  EXPECT_EQ(sync_vault_blocking(app(), "solo", "first"), (SyncResult{SyncStatus::Synced, false, std::nullopt}));
  EXPECT_EQ(git(solo, {"log", "-1", "--format=%s"}), "first");
  EXPECT_TRUE(fs::is_directory(empty / ".git"));
}

TEST_F(Sync, RefusalsAndFailures) {
  const fs::path solo = local_vault("solo");
  write(solo / "a.md", "a\n");
  EXPECT_EQ(sync_vault_blocking(app(), "solo", "  \t ").error().display(), "commit message must not be empty");
  EXPECT_EQ(git(solo, {"status", "--porcelain"}), "?? a.md");  // no git command ran
  EXPECT_EQ(sync_vault_blocking(app(), "nope", "m").error().display(), "vault not found: nope");

  // A hook that rejects the commit: git's error, and the changes stay staged.
  write(solo / ".git/hooks/pre-commit", "#!/bin/sh\necho rejected by hook >&2\nexit 1\n");
  fs::permissions(solo / ".git/hooks/pre-commit", fs::perms(0755));
  EXPECT_EQ(sync_vault_blocking(app(), "solo", "m").error().display(), "git: rejected by hook");
  EXPECT_EQ(git(solo, {"status", "--porcelain"}), "A  a.md");

  // A remote but a branch without upstream: the pull's error.
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  git(v, {"checkout", "-q", "-b", "local-only"});
  auto r = sync_vault_blocking(app(), "v", "m");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("git: ")) << r.error().display();
}

}  // namespace
}  // namespace vexlor::vault
