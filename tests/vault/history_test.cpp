/*
 * Builds small repositories with real commits and checks what the history functions report about
 * one document: its commits from newest to oldest, its text at a given commit, and the refusal of
 * malformed names and commit ids. Expected ids and dates are read back from git itself, since they
 * change with each run.
 */
#include "vault/history.hpp"

#include "git_fixture.hpp"

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class History : public GitFixture {};

TEST_F(History, NewestFirstAndTextAtEachCommit) {
  const fs::path v = local_vault("v");
  // A commit made before the document exists gives a valid reference at which the document is
  // absent.
  write(v / "other.md", "x\n");
  git(v, {"add", "-A"});
  git(v, {"commit", "-qm", "before the doc"});
  const std::string before = git(v, {"rev-parse", "HEAD"});
  write(v / "docs/a.md", "first\n");
  git(v, {"add", "-A"});
  git(v, {"commit", "-qm", "add a"});
  // The extra newline at the end shows up below: text read at a commit comes back as "second",
  // without its trailing newlines.
  write(v / "docs/a.md", "second\n\n");
  git(v, {"commit", "-qam", "edit a\n\nbody lines"});
  const std::string last = git(v, {"rev-parse", "HEAD"});

  auto history = doc_history_blocking(app(), "v", "docs/a.md");
  ASSERT_TRUE(history.has_value()) << history.error().display();
  // Three commits exist, but the first did not touch the document.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].sha, last);
  // Only the subject line is kept; the body of the commit message is dropped.
  EXPECT_EQ((*history)[0].message, "edit a");
  EXPECT_EQ((*history)[0].author_name, "Test Writer");
  EXPECT_EQ((*history)[0].author_date, git(v, {"log", "-1", "--format=%aI"}));
  EXPECT_EQ((*history)[1].message, "add a");

  EXPECT_EQ(read_doc_at_ref_blocking(app(), "v", "docs/a.md", before).value(), std::optional<std::string>());
  // An abbreviated id is enough.
  EXPECT_EQ(read_doc_at_ref_blocking(app(), "v", "docs/a.md", last.substr(0, 8)).value(), std::optional<std::string>("second"));
  // A well-formed id that names no commit gives an empty answer, not an error.
  EXPECT_EQ(read_doc_at_ref_blocking(app(), "v", "docs/a.md", "0000000000").value(), std::optional<std::string>());

  write(v / "docs/new.md", "never committed\n");
  EXPECT_EQ(doc_history_blocking(app(), "v", "docs/new.md"), std::vector<DocHistoryEntry>{});
  // History does not insist on a Markdown name, unlike reading a document at a commit.
  EXPECT_EQ(doc_history_blocking(app(), "v", "docs/pic.png"), std::vector<DocHistoryEntry>{});
}

TEST_F(History, NamesWithPatternCharactersMatchOnlyThemselves) {
  const fs::path v = local_vault("v");
  // Read as a git pattern, docs/a[1].md would match this file, so its commit would slip into the
  // other one's history.
  write(v / "docs/a1.md", "one\n");
  git(v, {"add", "-A"});
  git(v, {"commit", "-qm", "a1"});
  write(v / "docs/a[1].md", "brackets\n");
  git(v, {"add", "-A"});
  git(v, {"commit", "-qm", "brackets"});
  auto history = doc_history_blocking(app(), "v", "docs/a[1].md");
  ASSERT_TRUE(history.has_value()) << history.error().display();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].message, "brackets");
  EXPECT_EQ(doc_history_blocking(app(), "v", "docs/*.md")->size(), 0u);
}

TEST_F(History, Refusals) {
  local_vault("v");
  // Too short, too long, empty and non-hexadecimal ids fail; upper case is accepted, and 40 digits
  // pass where 41 do not.
  struct Case {
    const char* sha;
    bool valid;
  } shas[] = {{"abc", false}, {"ABCDEF12", true}, {"0123456789012345678901234567890123456789", true},
              {"01234567890123456789012345678901234567890", false}, {"abcg", false}, {"", false}};
  for (const auto& c : shas) {
    auto r = validate_commit_sha(c.sha);
    EXPECT_EQ(r.has_value(), c.valid) << c.sha;
    if (!c.valid) {
      EXPECT_EQ(r.error().display(), std::string("invalid commit sha: ") + c.sha);
    }
  }
  EXPECT_EQ(read_doc_at_ref_blocking(app(), "v", "docs/a.png", "abcd").error().display(),
            "only markdown documents are supported: docs/a.png");
  // The vault has no commits, so the message concerns the form of the id and not a failed lookup.
  EXPECT_EQ(read_doc_at_ref_blocking(app(), "v", "docs/a.md", "abc").error().display(), "invalid commit sha: abc");
  EXPECT_EQ(doc_history_blocking(app(), "v", "../a.md").error().display(), "invalid document path: ../a.md");
  EXPECT_EQ(doc_history_blocking(app(), "gone", "docs/a.md").error().display(), "vault not found: gone");
}

}  // namespace
}  // namespace vexlor::vault
