/*
 * Covers finding vaults on disk: which folders of the vault directory are listed, in what order
 * and with which state, and which names can be resolved to a folder. The tests create real
 * repositories next to decoys such as plain folders and stray files, then compare whole records.
 * Listing skips what it cannot use, while resolving a name reports an error. The last test fixes
 * the JSON form of the records, key order included.
 */
#include "vault/vaults.hpp"

#include "git_fixture.hpp"

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class Vaults : public GitFixture {};

TEST_F(Vaults, EmptyVaultDirectoryListsNothingAndIsCreated) {
  auto list = list_vaults_blocking(app());
  ASSERT_TRUE(list.has_value()) << list.error().display();
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(vaults()));
}

TEST_F(Vaults, ListingOrderAndStates) {
  make_remote("docs", {{"docs/a.md", "# A\n"}});
  const fs::path beta = clone_into_vaults("docs", "Beta");
  const fs::path alpha = local_vault("alpha");
  const fs::path gamma = clone_into_vaults("docs", "Gamma");
  // Leaves alpha without a remote and with an untracked file, while Beta stays clean, so the two
  // records differ in both fields.
  write(alpha / "untracked.md", "new\n");  // only an untracked file: dirty
  git(gamma, {"checkout", "-q", "--detach"});
  fs::create_directories(vaults() / "plain-folder");
  // Here .git is a file and not a folder, as in a linked worktree; such a folder is not taken for
  // a vault.
  write(vaults() / "file-git" / ".git", "gitdir: elsewhere\n");
  write(vaults() / "stray-file", "x");

  auto list = list_vaults_blocking(app());
  ASSERT_TRUE(list.has_value()) << list.error().display();
  ASSERT_EQ(list->size(), 3u);
  // alpha comes before Beta, so case is ignored in sorting; by byte value the capitals would come
  // first.
  EXPECT_EQ((*list)[0], (LocalVault{"alpha", alpha.string(), "main", std::nullopt, true}));
  EXPECT_EQ((*list)[1], (LocalVault{"Beta", beta.string(), "main", remote("docs").string(), false}));
  EXPECT_EQ((*list)[2].name, "Gamma");
  EXPECT_EQ((*list)[2].branch, "(detached)");
  EXPECT_FALSE((*list)[2].is_dirty);

  EXPECT_EQ(to_json((*list)[0]).dump(),
            R"({"name":"alpha","path":")" + alpha.string() + R"(","branch":"main","remoteUrl":null,"isDirty":true})");
}

TEST_F(Vaults, ResolvingNames) {
  local_vault("team__docs");
  // This vault really exists, so its refusal below is due to the name and not to a missing folder.
  const fs::path dotted = local_vault(".notes");
  fs::create_directories(vaults() / "no-git");
  write(vaults() / "file-git" / ".git", "gitdir: elsewhere\n");

  EXPECT_EQ(resolve_vault_dir(app(), "team__docs"), vaults() / "team__docs");
  struct Case {
    // A std::string, so that the row with a NUL byte keeps its full length: 20 characters of
    // message plus 3 of name make 23.
    std::string name;
    std::string text;
  } cases[] = {
      {"", "vault name must not be empty"},
      {".", "invalid vault name: ."},
      {"..", "invalid vault name: .."},
      {".notes", "invalid vault name: .notes"},
      {"a/b", "invalid vault name: a/b"},
      {"a\\b", "invalid vault name: a\\b"},
      {"C:", "invalid vault name: C:"},
      {std::string("a\0b", 3), std::string("invalid vault name: a\0b", 23)},
      {"a\nb", "invalid vault name: a\nb"},
      {"no-git", "vault not found: no-git"},
      {"file-git", "vault not found: file-git"},
      {"missing", "vault not found: missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_vault_dir(app(), c.name).error().display(), c.text) << c.name;

  // A folder with a dot name is listed, though no operation takes its name.
  auto list = list_vaults_blocking(app());
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, dotted.string());
}

TEST_F(Vaults, WithoutGitEveryVaultIsSkipped) {
  local_vault("one");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (dir_.path() / "nowhere").c_str(), 1);
  auto list = list_vaults_blocking(app());
  ::setenv("PATH", path.c_str(), 1);
  // Checked after PATH is restored: a failing ASSERT leaves the test at once, and later tests
  // would be left without git.
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
}

TEST(VaultRecords, JsonKeyOrder) {
  EXPECT_EQ(to_json(VaultDocEntry{"docs/a.md", std::nullopt, 5}).dump(), R"({"path":"docs/a.md","body":null,"updatedMs":5})");
  EXPECT_EQ(to_json(DocHistoryEntry{"abc", "m", "n", "d"}).dump(),
            R"({"sha":"abc","message":"m","authorName":"n","authorDate":"d"})");
  EXPECT_EQ(to_json(SyncResult{SyncStatus::Conflict, false, "git: x"}).dump(),
            R"({"status":"conflict","pulled":false,"message":"git: x"})");
  // A default SyncResult is a plain success, and the empty message is written as null, not left
  // out.
  EXPECT_EQ(to_json(SyncResult{}).dump(), R"({"status":"synced","pulled":false,"message":null})");
}

}  // namespace
}  // namespace vexlor::vault
