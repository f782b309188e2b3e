/*
 * Runs vault syncs against real git repositories: a remote, and clones of it that play two users
 * editing the same documents. A test usually lets "theirs" sync first so that the remote moves on,
 * then syncs "mine" and compares the returned SyncResult with what git itself reports about
 * commits, branch and working tree. Beyond the normal round of commit, rebasing pull and push, the
 * tests set up broken states by hand, such as a rebase left halfway, a detached HEAD or a stale
 * index lock, and check that no work is lost.
 */
#include "vault/sync.hpp"

#include "git_fixture.hpp"
#include "vault/vaults.hpp"

#include <thread>

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class Sync : public GitFixture {
 protected:
  // Asks the remote repository directly through --git-dir. A clone's own origin/main would only
  // tell what that clone last saw, not whether a push arrived.
  std::string remote_head() { return git(dir_.path(), {"--git-dir", remote("docs").string(), "rev-parse", "main"}); }
};

// Both sides change the same single line, which git cannot merge, so the rebase is bound to stop.
TEST_F(Sync, ConflictingEditsAreBackedOutAndAnsweredTheSameEachTime) {
  make_remote("docs", {{"docs/a.md", "line one\n"}});
  const fs::path mine = clone_into_vaults("docs", "mine");
  const fs::path theirs = clone_into_vaults("docs", "theirs");

  write(theirs / "docs/a.md", "their line\n");
  auto first = sync_vault_blocking(app(), "theirs", "their edit");
  ASSERT_TRUE(first.has_value()) << first.error().display();
  // The second field is false although a commit was pushed: it tells whether something came in
  // from the remote, and nothing had.
  EXPECT_EQ(*first, (SyncResult{SyncStatus::Synced, false, std::nullopt}));
  const std::string remote_before = remote_head();

  write(mine / "docs/a.md", "my line\n");
  // On the second round there is nothing new to commit, since the first attempt's commit stays.
  // Getting the same answer shows that backing out left the repository fit for another sync.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto r = sync_vault_blocking(app(), "mine", "my edit");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->status, SyncStatus::Conflict) << attempt;
    EXPECT_FALSE(r->pulled);
    ASSERT_TRUE(r->message.has_value());
    EXPECT_TRUE(r->message->starts_with("git: ")) << *r->message;
    EXPECT_NE(r->message->find("could not apply"), std::string::npos) << *r->message;
    EXPECT_FALSE(is_rebase_in_progress(mine));
    // Git keeps the state of a rebase in one of these two folders, depending on the method it
    // uses; either one left behind would make the next sync find a rebase in progress.
    EXPECT_FALSE(fs::exists(mine / ".git/rebase-merge"));
    EXPECT_FALSE(fs::exists(mine / ".git/rebase-apply"));
    // The local commit stays; the remote is unchanged.
    EXPECT_EQ(git(mine, {"log", "-1", "--format=%s"}), "my edit");
    // The file holds the user's own text again, without conflict markers.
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
  // An unchanged HEAD proves that no empty commit was made.
  EXPECT_EQ(git(mine, {"rev-parse", "HEAD"}), head);

  // The two sides touch different files from here on, so the local commit can be replayed on top
  // of theirs without a conflict.
  write(theirs / "docs/b.md", "b changed\n");
  ASSERT_TRUE(sync_vault_blocking(app(), "theirs", "theirs"));
  write(mine / "docs/a.md", "a changed\n");
  // A file git does not know yet. The clean status checked below shows that the sync stages new
  // files as well as edits.
  write(mine / "docs/new.md", "untracked\n");
  auto r = sync_vault_blocking(app(), "mine", "mine");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, (SyncResult{SyncStatus::Synced, true, std::nullopt}));
  // Equal hashes prove the push: the rebase gave the local commit a new hash, and the remote has
  // exactly that one.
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
  // No remote, no commit and no file: there is no HEAD commit to compare with, and this still
  // counts as synced.
  EXPECT_EQ(sync_vault_blocking(app(), "empty", "sync"), (SyncResult{SyncStatus::Synced, false, std::nullopt}));

  const fs::path solo = local_vault("solo");
  write(solo / "docs/a.md", "a\n");
  // Without a remote the sync ends with the commit, here the first one of the repository.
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
  // Git skips a hook that is not executable, and the commit would then succeed.
  fs::permissions(solo / ".git/hooks/pre-commit", fs::perms(0755));
  EXPECT_EQ(sync_vault_blocking(app(), "solo", "m").error().display(), "git: rejected by hook");
  EXPECT_EQ(git(solo, {"status", "--porcelain"}), "A  a.md");

  // A remote but a branch without upstream: the pull's error.
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  // A branch created from a local one gets no upstream by default, so the pull does not know what
  // to merge.
  git(v, {"checkout", "-q", "-b", "local-only"});
  auto r = sync_vault_blocking(app(), "v", "m");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("git: ")) << r.error().display();
}

TEST_F(Sync, WorkWrittenDuringAnInterruptedRebaseEndsUpOnTheBranch) {
  make_remote("docs", {{"docs/a.md", "line one\n"}, {"docs/b.md", "b\n"}});
  const fs::path mine = clone_into_vaults("docs", "mine");
  const fs::path theirs = clone_into_vaults("docs", "theirs");
  write(theirs / "docs/a.md", "their line\n");
  ASSERT_TRUE(sync_vault_blocking(app(), "theirs", "their edit"));

  // A sync that died after its pull stopped on a conflict: the rebase stays.
  write(mine / "docs/a.md", "my line\n");
  git(mine, {"commit", "-qam", "my edit"});
  // Pulls with git directly and not through the sync, which would back out of the conflict. The
  // failure is wanted: it leaves the rebase open.
  EXPECT_FALSE(process::run_git(mine, {"pull", "-q", "--rebase"}, process::kGitTimeout).has_value());
  ASSERT_TRUE(is_rebase_in_progress(mine));
  // Written afterwards, while HEAD is detached on the remote's commit.
  write(mine / "docs/new.md", "a new document\n");
  // The riskier of the two edits: aborting a rebase resets tracked files, so this change would be
  // lost if it were not put aside first, whereas an untracked file would survive.
  write(mine / "docs/b.md", "b edited meanwhile\n");

  auto r = sync_vault_blocking(app(), "mine", "later work");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->status, SyncStatus::Conflict);  // the same conflict, met again and backed out
  EXPECT_FALSE(is_rebase_in_progress(mine));
  // symbolic-ref fails on a detached HEAD, so this also proves that the vault is back on its
  // branch.
  EXPECT_EQ(git(mine, {"symbolic-ref", "HEAD"}), "refs/heads/main");
  // "main:path" reads the file from the branch's last commit, so the text is known to be committed
  // and not just lying in the working tree.
  EXPECT_EQ(git(mine, {"show", "main:docs/new.md"}), "a new document");
  EXPECT_EQ(git(mine, {"show", "main:docs/b.md"}), "b edited meanwhile");
  EXPECT_EQ(git(mine, {"show", "main:docs/a.md"}), "my line");
  EXPECT_EQ(git(mine, {"log", "-1", "--format=%s", "main"}), "later work");
  EXPECT_EQ(git(mine, {"status", "--porcelain"}), "");
  EXPECT_FALSE(fs::exists(mine / ".git/vexlor-rescued"));
}

TEST_F(Sync, NeverCommitsOffABranchOrPastARebaseThatCannotBeAborted) {
  make_remote("docs", {{"docs/a.md", "a\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  const std::string head = git(v, {"rev-parse", "HEAD"});

  git(v, {"checkout", "-q", "--detach"});
  write(v / "docs/a.md", "detached edit\n");
  EXPECT_EQ(sync_vault_blocking(app(), "v", "m").error().display(), "cannot sync: the vault is not on a branch");
  EXPECT_EQ(git(v, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(read_file(v / "docs/a.md"), "detached edit\n");

  // A rebase state git cannot abort: the sync fails and commits nothing.
  git(v, {"checkout", "-q", "main"});
  // An empty folder is enough to look like a running rebase, but it lacks the records git needs to
  // abort one.
  fs::create_directories(v / ".git/rebase-merge");
  auto r = sync_vault_blocking(app(), "v", "m");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("git: an interrupted sync could not be finished: git: "))
      << r.error().display();
  EXPECT_EQ(git(v, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(read_file(v / "docs/a.md"), "detached edit\n");
}

TEST_F(Sync, LeftoverIndexLockIsRemovedOnlyWhenOldAndNoGitOfOursRuns) {
  const fs::path v = local_vault("v");
  const fs::path lock = v / ".git/index.lock";
  // Sets the lock's modification time back by the given span, so the test need not wait for the
  // lock to grow old.
  const auto age = [&](std::chrono::seconds s) { fs::last_write_time(lock, fs::file_time_type::clock::now() - s); };

  // A fresh lock may belong to a git that runs right now: kept.
  write(v / "a.md", "a\n");
  // The mere existence of this file makes git refuse to write the index; its content does not
  // matter.
  write(lock, "");
  EXPECT_FALSE(sync_vault_blocking(app(), "v", "m").has_value());
  EXPECT_TRUE(fs::exists(lock));

  // One older than the git time limit was left by a killed git: removed.
  age(process::kGitTimeout + std::chrono::seconds(60));
  auto r = sync_vault_blocking(app(), "v", "m");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(git(v, {"log", "-1", "--format=%s"}), "m");

  // An old lock while a git of ours runs in the vault is that git's: kept.
  write(v / ".git/hooks/pre-commit", "#!/bin/sh\ntouch hook-started\nwhile [ ! -e hook-release ]; do sleep 0.05; done\n");
  fs::permissions(v / ".git/hooks/pre-commit", fs::perms(0755));
  write(v / "b.md", "b\n");
  git(v, {"add", "b.md"});
  // Runs on its own thread because run_git blocks until the hook is released. With -a, git holds
  // index.lock while the hook runs, and the checks below depend on that.
  std::thread committer([&] { EXPECT_TRUE(process::run_git(v, {"commit", "-qam", "slow"}, process::kGitTimeout)); });
  while (!fs::exists(v / "hook-started")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(lock));
  // Now the lock is as old as the one removed above, so the running git is the only thing left
  // that can protect it.
  age(process::kGitTimeout + std::chrono::seconds(60));
  EXPECT_TRUE(process::git_running_in(v));
  write(v / "c.md", "c\n");
  EXPECT_FALSE(sync_vault_blocking(app(), "v", "m2").has_value());
  EXPECT_TRUE(fs::exists(lock));
  // Must come before the join, which would otherwise wait on a hook that is still looping.
  write(v / "hook-release", "");
  committer.join();
  EXPECT_FALSE(process::git_running_in(v));
  // The last commit is "slow" and not "m2": the refused sync left no commit behind.
  EXPECT_EQ(git(v, {"log", "-1", "--format=%s"}), "slow");
}

TEST_F(Sync, SubmoduleCommandsInGitmodulesNeitherBreakNorRun) {
  // Lies outside the clones; if it ever exists, the command in .gitmodules was run.
  const fs::path marker = dir_.path() / "ran";
  make_remote("docs", {{"docs/a.md", "a\n"},
                       {".gitmodules", "[submodule \"x\"]\n\tpath = x\n\turl = ../x.git\n\tupdate = !touch " +
                                           marker.string() + "\n"}});
  const fs::path mine = clone_into_vaults("docs", "mine");
  const fs::path theirs = clone_into_vaults("docs", "theirs");
  // A user who has git recurse into submodules by default.
  git(mine, {"config", "submodule.recurse", "true"});
  git(mine, {"config", "fetch.recurseSubmodules", "true"});
  write(theirs / "docs/b.md", "b\n");
  ASSERT_TRUE(sync_vault_blocking(app(), "theirs", "theirs"));

  write(mine / "docs/a.md", "mine\n");
  auto r = sync_vault_blocking(app(), "mine", "mine");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, (SyncResult{SyncStatus::Synced, true, std::nullopt}));
  EXPECT_EQ(read_file(mine / "docs/b.md"), "b\n");
  write(theirs / "docs/c.md", "c\n");
  ASSERT_TRUE(sync_vault_blocking(app(), "theirs", "more"));
  // Refreshing to the remote is a second way of bringing in commits and has to withstand the same
  // settings, so the marker is checked after both.
  auto refreshed = refresh_vault_to_remote_blocking(app(), "mine", "main", std::nullopt);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().display();
  EXPECT_EQ(read_file(mine / "docs/c.md"), "c\n");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace vexlor::vault
