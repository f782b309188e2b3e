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
        GitCase{"git checkout -b fix-x", true}, GitCase{"git ls-files -o", true}, GitCase{"git add docs/a.md", true},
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
        GitCase{"git bisect good", true}, GitCase{"git submodule status", true}, GitCase{"git archive HEAD", true}));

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
  EXPECT_TRUE(approve("mcp__vexlor__", std::nullopt));
  EXPECT_TRUE(approve("mcp__vexlor__create_item", std::nullopt));
  EXPECT_TRUE(approve("mcp__vexlor-local__read_local_doc", std::nullopt));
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
