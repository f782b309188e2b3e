#include "agent_run/approval.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexlor::agent_run {
namespace {

struct GitCase {
  std::string command;
  bool approved;
};

void PrintTo(const GitCase& c, std::ostream* os) { *os << c.command; }

class SafeGit : public ::testing::TestWithParam<GitCase> {};

TEST_P(SafeGit, Decides) { EXPECT_EQ(is_safe_git_command(GetParam().command), GetParam().approved) << GetParam().command; }

INSTANTIATE_TEST_SUITE_P(
    Table, SafeGit,
    ::testing::Values(
        // plain git passes
        GitCase{"git status", true}, GitCase{"git", true}, GitCase{"git  status", true},
        GitCase{"git pull --rebase", true}, GitCase{"git commit -m 'a b'", true},
        GitCase{"git log -- configure.md", true}, GitCase{"git log -Cfoo", true}, GitCase{"git diff --cached", true},
        GitCase{"git checkout -b fix-x", true}, GitCase{"git add docs/a.md", true},
        // head
        GitCase{"github status", false}, GitCase{"Git status", false}, GitCase{"git\tstatus", false},
        GitCase{"cd x && git status", false},
        // chaining, redirection, substitution
        GitCase{"git status\ngit push", false}, GitCase{"git status\rgit push", false}, GitCase{"git log | head", false},
        GitCase{"git log > x", false}, GitCase{"git log < x", false}, GitCase{"git status; git push", false},
        GitCase{"git push $x", false}, GitCase{"git log &", false}, GitCase{"git log (x)", false},
        GitCase{"git log {x}", false}, GitCase{"git log `x`", false}, GitCase{"git log x!", false},
        // configuration
        GitCase{"git config --get x", false}, GitCase{"git -p config --get x", false}, GitCase{"git -c x push", false},
        GitCase{"git -C .. status", false}, GitCase{"git log -- -c", false}, GitCase{"git status -C", false},
        GitCase{"git --config-env=a=b status", false},
        // options that run programs or write outside the repository
        GitCase{"git --exec-path=/tmp status", false}, GitCase{"git --exec-path", false},
        GitCase{"git fetch --upload-pack=evil origin", false}, GitCase{"git push --receive-pack evil", false},
        GitCase{"git archive --upload-archive=x", false}, GitCase{"git rebase --exec make main", false},
        GitCase{"git rebase -x make main", false}, GitCase{"git rebase -ix make main", false},
        GitCase{"git rebase -i main", false}, GitCase{"git rebase --interactive main", false},
        GitCase{"git difftool --extcmd=x", false}, GitCase{"git diff --output=/tmp/x", false},
        GitCase{"git format-patch --output-directory /tmp HEAD~1", false},
        GitCase{"git format-patch -o /tmp HEAD~1", false}, GitCase{"git grep -O foo", false},
        GitCase{"git grep -Ovim foo", false}, GitCase{"git grep --open-files-in-pager=vim foo", false},
        GitCase{"git --git-dir=/etc/x status", false}, GitCase{"git --work-tree=/ checkout .", false},
        // subcommands that run programs
        GitCase{"git submodule foreach rm", false}, GitCase{"git bisect run make", false},
        GitCase{"git filter-branch --tree-filter x", false}, GitCase{"git difftool", false},
        GitCase{"git mergetool", false}, GitCase{"git daemon", false}, GitCase{"git instaweb", false},
        GitCase{"git send-email HEAD~1", false}, GitCase{"git imap-send", false}, GitCase{"git help --web log", false},
        GitCase{"git help -w log", false}, GitCase{"git diff -w", true}, GitCase{"git archive --remote=x HEAD", false},
        GitCase{"git mergetool --tool=x", false},
        // bisect and submodule without their running forms stay plain
        GitCase{"git bisect good", true}, GitCase{"git submodule status", true}, GitCase{"git archive HEAD", true},
        // quoting: the words as the shell passes them on
        GitCase{"git commit -m \"a b\"", true}, GitCase{"git commit -m 'fix: the ~ and * in #3'", true},
        GitCase{"git log --format='%h %s' -n 5", true}, GitCase{"git diff HEAD~1", true},
        GitCase{"git log main..HEAD -- docs", true}, GitCase{"git show HEAD^:docs/a.md", true},
        GitCase{"git commit -am 'x'", true}, GitCase{"git \"-c\" 'core.fsmonitor=touch /tmp/p' status", false},
        GitCase{"git '-c' core.fsmonitor=x status", false}, GitCase{"git -'c' core.fsmonitor=x status", false},
        GitCase{"git \\-c core.fsmonitor=x status", false}, GitCase{"git -\\c core.fsmonitor=x status", false},
        GitCase{"git clone -u 'touch /tmp/p' https://example.com/r", false},
        GitCase{"git rebase \"-x\" 'touch /tmp/p' main", false}, GitCase{"git rebase '--exec=x' main", false},
        GitCase{"git '--upload-pack=x' fetch", false}, GitCase{"git fetch \"--upload-pack=x\" origin", false},
        GitCase{"git commit -m \"a\\\"b\"", false}, GitCase{"git commit -m 'open", false},
        GitCase{"git commit -m \"a b", false}, GitCase{"git log *", false}, GitCase{"git add docs/?.md", false},
        GitCase{"git add [ab].md", false}, GitCase{"git diff ~/x", false}, GitCase{"git log --since=~", false},
        GitCase{"git status # note", false}, GitCase{"git add caf\xC3\xA9.md", false},
        GitCase{"git commit -m 'caf\xC3\xA9'", false}, GitCase{"git log -- 'a\tb'", true},
        // subcommands and options outside the allow-list
        GitCase{"git clone https://example.com/r", false}, GitCase{"git init", false}, GitCase{"git init /tmp/x", false},
        GitCase{"git remote add evil https://example.com/r", false}, GitCase{"git remote -v", false},
        GitCase{"git bundle create x.bundle HEAD", false}, GitCase{"git worktree add ../x", false},
        GitCase{"git clean -fdx", false}, GitCase{"git reset --hard origin/main", false},
        GitCase{"git reset --soft HEAD~1", true}, GitCase{"git reset docs/a.md", true},
        GitCase{"git stash", true}, GitCase{"git stash pop", true}, GitCase{"git stash drop", false},
        GitCase{"git stash clear", false}, GitCase{"git branch -D fix-x", false}, GitCase{"git branch fix-y", true},
        GitCase{"git branch --delete fix-x", false}, GitCase{"git branch -f main HEAD~3", false},
        GitCase{"git checkout -- docs/a.md", false}, GitCase{"git checkout .", false},
        GitCase{"git switch main", true}, GitCase{"git switch --discard-changes main", false},
        GitCase{"git ls-files -o", false}, GitCase{"git diff --output=x.txt", false},
        GitCase{"git diff --no-index /etc/passwd x", false}, GitCase{"git diff --no-index a b", false},
        GitCase{"git diff /etc/passwd docs/a.md", false}, GitCase{"git diff ../other/a docs/a.md", false},
        GitCase{"git archive --prefix=x/ HEAD", false}, GitCase{"git archive -o x.zip HEAD", false},
        GitCase{"git log --ext-diff -p", false}, GitCase{"git commit -S -m x", false},
        GitCase{"git merge -s ours main", false}, GitCase{"git submodule update", false},
        GitCase{"git reflog expire --all", false}, GitCase{"git mv docs/a.md .git/hooks/pre-commit", false},
        GitCase{"git mv docs/a.md docs/b.md", true}, GitCase{"git help log", false}, GitCase{"git gc", false},
        // transfers: only origin, nothing forced or deleted
        GitCase{"git push", true}, GitCase{"git push origin main", true}, GitCase{"git push -u origin fix-x", true},
        GitCase{"git fetch origin", true}, GitCase{"git pull --rebase origin main", true},
        GitCase{"git push https://example.com/r main", false}, GitCase{"git push evil main", false},
        GitCase{"git fetch /tmp/other", false}, GitCase{"git pull ../other main", false},
        GitCase{"git push --force origin main", false}, GitCase{"git push -f origin main", false},
        GitCase{"git push origin +main", false}, GitCase{"git push --delete origin fix-x", false},
        GitCase{"git push origin :fix-x", false}, GitCase{"git push -v evil main", false},
        GitCase{"git push --repo=evil", false}, GitCase{"git fetch --all", false}));

class FileTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_.path() / "vault" / ".git");
    std::filesystem::create_directories(tmp_.path() / "other");
    tmp_.write("vault/docs/a.md", "a");
    std::filesystem::create_symlink(tmp_.path() / "other", tmp_.path() / "vault" / "escape");
    roots_ = {tmp_.path() / "vault"};
  }
  bool approve(const std::string& tool, const Json& input) { return is_auto_approved_tool(tool, input, roots_); }
  std::string in_vault(const std::string& rel) const { return (tmp_.path() / "vault" / rel).string(); }

  vexlor::testing::TempDir tmp_;
  std::vector<std::filesystem::path> roots_;
};

TEST_F(FileTools, ApprovesPathsInsideTheVaultOutsideGit) {
  const Json inside = {{"file_path", in_vault("docs/a.md")}};
  for (const char* tool : {"Read", "Edit", "Write", "MultiEdit"}) EXPECT_TRUE(approve(tool, inside)) << tool;
  EXPECT_TRUE(approve("Write", {{"file_path", in_vault("docs/new/b.md")}}));
  EXPECT_TRUE(approve("Read", {{"file_path", "docs/a.md"}}));  // relative to the working folder
  EXPECT_TRUE(approve("NotebookEdit", {{"notebook_path", in_vault("n.ipynb")}}));
  EXPECT_TRUE(approve("Glob", {{"pattern", "**/*.md"}}));
  EXPECT_TRUE(approve("Grep", {{"pattern", "TODO"}, {"path", in_vault("docs")}}));
}

TEST_F(FileTools, RefusesPathsOutsideTheVaultOrInGit) {
  EXPECT_FALSE(approve("Read", {{"file_path", "/etc/passwd"}}));
  EXPECT_FALSE(approve("Read", {{"file_path", in_vault("../other/x")}}));
  EXPECT_FALSE(approve("Read", {{"file_path", "../other/x"}}));
  EXPECT_FALSE(approve("Read", {{"file_path", in_vault("escape/x")}}));  // a symbolic link out of the vault
  EXPECT_FALSE(approve("Write", {{"file_path", in_vault(".git/config")}}));
  EXPECT_FALSE(approve("Edit", {{"file_path", in_vault(".git/hooks/pre-commit")}}));
  EXPECT_FALSE(approve("Edit", {{"file_path", in_vault("sub/.GIT/hooks/x")}}));
  EXPECT_FALSE(approve("Write", {{"file_path", in_vault("")}}));  // the folder itself
  EXPECT_FALSE(approve("Read", Json::object()));
  EXPECT_FALSE(approve("Read", {{"file_path", 3}}));
  EXPECT_FALSE(approve("Read", Json("x")));
  EXPECT_FALSE(approve("NotebookEdit", {{"file_path", in_vault("n.ipynb")}}));
  EXPECT_FALSE(approve("Glob", {{"pattern", "/etc/*"}}));
  EXPECT_FALSE(approve("Glob", {{"pattern", "../**"}}));
  EXPECT_FALSE(approve("Glob", {{"pattern", "*"}, {"path", "/"}}));
  EXPECT_FALSE(approve("Grep", {{"pattern", "x"}, {"path", in_vault(".git")}}));
  EXPECT_FALSE(approve("Grep", {{"pattern", "x"}, {"glob", "../*"}}));
  EXPECT_FALSE(is_auto_approved_tool("Read", Json{{"file_path", in_vault("docs/a.md")}}, {}));
}

TEST_F(FileTools, SecondVaultCountsAsInside) {
  std::filesystem::create_directories(tmp_.path() / "second");
  roots_.push_back(tmp_.path() / "second");
  EXPECT_TRUE(approve("Write", {{"file_path", (tmp_.path() / "second" / "x.md").string()}}));
}

TEST(AutoApproved, NamesAndShell) {
  const std::vector<std::filesystem::path> none;
  const auto approve = [&](std::string_view name, std::optional<Json> input) {
    return is_auto_approved_tool(name, input, none);
  };
  EXPECT_TRUE(approve("mcp__vexlor__read_doc", std::nullopt));
  EXPECT_TRUE(approve("mcp__vexlor__list_work_items", Json::object()));
  EXPECT_TRUE(approve("mcp__vexlor-local__read_local_doc", std::nullopt));
  EXPECT_TRUE(approve("mcp__vexlor-local__list_local_vaults", std::nullopt));
  EXPECT_FALSE(approve("mcp__vexlor", std::nullopt));
  EXPECT_FALSE(approve("mcp__vexlot__x", std::nullopt));
  EXPECT_FALSE(approve("mcp__other__x", std::nullopt));
  EXPECT_FALSE(approve("read", Json{{"file_path", "x"}}));
  EXPECT_FALSE(approve("bash", Json{{"command", "git status"}}));
  EXPECT_TRUE(approve("Bash", Json{{"command", "  git status \n"}}));
  EXPECT_TRUE(approve("Bash", Json{{"command", "\xC2\xA0git status\xE3\x80\x80"}}));  // Unicode white space trimmed
  EXPECT_FALSE(approve("Bash", Json{{"command", "git push; x"}}));
  EXPECT_FALSE(approve("Bash", std::nullopt));
  EXPECT_FALSE(approve("Bash", Json("git status")));
  EXPECT_FALSE(approve("Bash", Json::object()));
  EXPECT_FALSE(approve("Bash", Json{{"command", 1}}));
  EXPECT_FALSE(approve("Bash", Json{{"command", "   "}}));
  EXPECT_FALSE(approve("WebFetch", Json::object()));
}

// The cloud server's tools pass only from the read-only list; the local
// server writes only into the run's own vaults.
TEST(AutoApproved, McpToolsByArguments) {
  const std::vector<std::filesystem::path> roots;
  const std::vector<std::string> vaults = {"main", "extra"};
  const auto approve = [&](std::string_view name, std::optional<Json> input) {
    return is_auto_approved_tool(name, input, roots, vaults);
  };
  struct Case {
    const char* tool;
    std::optional<Json> input;
    bool approved;
  };
  const Json write_main = {{"vault", "main"}, {"path", "a.md"}, {"markdown", "x"}};
  const Json write_extra = {{"vault", "extra"}, {"path", "a.md"}, {"markdown", "x"}};
  const Json write_other = {{"vault", "someone-else"}, {"path", "a.md"}, {"markdown", "x"}};
  for (const auto& c : std::vector<Case>{
           {"mcp__vexlor-local__write_local_doc", write_main, true},
           {"mcp__vexlor-local__write_local_doc", write_extra, true},
           {"mcp__vexlor-local__write_local_doc", write_other, false},
           {"mcp__vexlor-local__write_local_doc", Json{{"vault", "Main"}, {"path", "a.md"}}, false},
           {"mcp__vexlor-local__write_local_doc", Json{{"vault", 1}}, false},
           {"mcp__vexlor-local__write_local_doc", Json::object(), false},
           {"mcp__vexlor-local__write_local_doc", std::nullopt, false},
           {"mcp__vexlor-local__delete_everything", Json::object(), false},
           {"mcp__vexlor-local__", std::nullopt, false},
           {"mcp__vexlor__", std::nullopt, false},
           {"mcp__vexlor__create_item", Json::object(), false},
           {"mcp__vexlor__complete_work", Json::object(), false},
           {"mcp__vexlor__list_queued_work", Json::object(), true},
           {"mcp__vexlor__read_doc_and_delete", Json::object(), false},
           {"mcp__vexlor__search_docs", Json{{"query", "x"}}, true},
       }) {
    EXPECT_EQ(approve(c.tool, c.input), c.approved) << c.tool << " " << (c.input ? c.input->dump() : "-");
  }
  // Without the run's vault names nothing is written unasked.
  EXPECT_FALSE(is_auto_approved_tool("mcp__vexlor-local__write_local_doc", write_main, roots));
}

// Claiming and finishing queued work passes only for the run's own session.
TEST(AutoApproved, QueuedWorkOfTheRunsOwnSession) {
  const std::optional<std::string> own = "s-1";
  struct Case {
    const char* tool;
    std::optional<Json> input;
    std::optional<std::string> session;
    bool approved;
  };
  for (const auto& c : std::vector<Case>{
           {"mcp__vexlor__start_work", Json{{"sessionId", "s-1"}}, own, true},
           {"mcp__vexlor__complete_work", Json{{"sessionId", "s-1"}, {"prUrl", "https://x/pull/1"}}, own, true},
           {"mcp__vexlor__start_work", Json{{"sessionId", "s-2"}}, own, false},
           {"mcp__vexlor__complete_work", Json{{"sessionId", "S-1"}, {"prUrl", "https://x/pull/1"}}, own, false},
           {"mcp__vexlor__start_work", Json{{"sessionId", 1}}, own, false},
           {"mcp__vexlor__start_work", Json::object(), own, false},
           {"mcp__vexlor__start_work", std::nullopt, own, false},
           {"mcp__vexlor__start_work", Json::array({"s-1"}), own, false},
           {"mcp__vexlor__start_work", Json{{"sessionId", "s-1"}}, std::nullopt, false},
           {"mcp__vexlor__start_work", Json{{"sessionId", ""}}, std::string(), false},
           {"mcp__vexlor__create_issue", Json{{"sessionId", "s-1"}}, own, false},
           {"mcp__vexlor-local__start_work", Json{{"sessionId", "s-1"}}, own, false},
           {"start_work", Json{{"sessionId", "s-1"}}, own, false},
       }) {
    EXPECT_EQ(is_auto_approved_tool(c.tool, c.input, {}, {}, c.session), c.approved)
        << c.tool << " " << (c.input ? c.input->dump() : "-") << " " << c.session.value_or("-");
  }
}

TEST(WhiteSpace, SplitsOnUnicodeWhiteSpace) {
  const auto words = split_white_space("git\xE2\x80\x83log\xE2\x80\xA8x  y\xC2\x85z");
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], "git");
  EXPECT_EQ(words[4], "z");
  EXPECT_EQ(trim_white_space(" \t a b \n"), "a b");
  EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace vexlor::agent_run
