// The Windows `cmd /C start cmd /K …` line, checked against a model of how the
// two interpreters and the program's argument parser read it.

#include "claude/launch.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vexlor::claude {
namespace {

// A is defined and B is not, so an unprotected "%A%B%" would visibly turn into "expandedB%".
const std::map<std::string, std::string> kEnvironment = {{"PATH", "C:\\Windows"}, {"HOME", "C:\\Users\\me"},
                                                         {"A", "expanded"}};

struct Parsed {
  std::string text;
  bool acted_on = false;  // an operator that would end, chain or redirect the command
};

// One reading of a command line by `cmd`: percent expansion (unknown names
// stay as written), then carets and quotes; operators outside quotes count as
// acted on.
Parsed cmd_reads(std::string_view line) {
  // Expansion runs before carets are looked at, so a caret protects a percent sign by becoming
  // part of the name: "^%PATH^%" looks up "PATH^", finds nothing and stays as written until the
  // second pass drops the carets.
  std::string expanded;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%') {
      const std::size_t close = line.find('%', i + 1);
      if (close != std::string_view::npos) {
        auto it = kEnvironment.find(std::string(line.substr(i + 1, close - i - 1)));
        if (it != kEnvironment.end()) {
          expanded += it->second;
          i = close;
          continue;
        }
      }
    }
    // After an unknown name just the opening percent is copied, so the closing one can still open
    // another name, as in "100% sure %PATH%".
    expanded.push_back(line[i]);
  }
  Parsed out;
  bool quoted = false;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    const char c = expanded[i];
    if (c == '"') quoted = !quoted;
    // The escaped character is consumed here, so an escaped quote does not switch quoting on or
    // off. Inside quotes a caret is ordinary text.
    if (!quoted && c == '^' && i + 1 < expanded.size()) {
      out.text.push_back(expanded[++i]);
      continue;
    }
    if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '\n')) out.acted_on = true;
    out.text.push_back(c);
  }
  return out;
}

// The program's own splitting of its command line into arguments.
std::vector<std::string> argv_of(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are special just before a quote: pairs collapse to one, and an odd one left
      // over makes the quote literal. In "a\\\"b" the three backslashes give one backslash and a
      // literal quote.
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          // A doubled quote inside a quoted section stands for one quote, and the section stays
          // open.
          arg.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // The position may have moved past backslashes, so the end and the separators are checked
        // again before a character is taken.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    // Pushed even when empty, so "" counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

// What Claude Code receives from the whole line.
std::vector<std::string> received(const std::string& line) {
  // The outer cmd /C reads the line first and the inner cmd /K reads the result again, so whatever
  // must survive needs two layers of escaping.
  const Parsed first = cmd_reads(line);
  EXPECT_FALSE(first.acted_on) << line;
  const std::string prefix = "/C start cmd /K ";
  EXPECT_TRUE(first.text.starts_with(prefix)) << first.text;
  std::string command = first.text.substr(prefix.size());
  // `cmd /K` with more than two quotes drops the first and the last one.
  EXPECT_EQ(command.front(), '"');
  // For example, ^""C:\c.exe"^" leaves the first reading as ""C:\c.exe"", and dropping the outer
  // pair gives "C:\c.exe".
  command.erase(0, 1);
  command.erase(command.rfind('"'), 1);
  const Parsed second = cmd_reads(command);
  EXPECT_FALSE(second.acted_on) << command;
  return argv_of(second.text);
}

TEST(WindowsCommandLine, ExactLines) {
  EXPECT_EQ(windows_start_command_line("C:\\bin\\claude.cmd", {}, std::nullopt),
            R"(/C start cmd /K ^""C:\bin\claude.cmd"^")");
  EXPECT_EQ(windows_start_command_line("C:\\bin\\claude.cmd", {"D:\\v a", "E:\\w"}, std::nullopt),
            R"(/C start cmd /K ^""C:\bin\claude.cmd" --add-dir "D:\v a" --add-dir "E:\w"^")");
  // The first reading turns ^^^" into ^" and the second into a plain quote, so neither cmd sees
  // the prompt as quoted and its carets keep working.
  EXPECT_EQ(windows_start_command_line("C:\\c.exe", {}, "a b"), R"(/C start cmd /K ^""C:\c.exe" ^^^"a b^^^"^")");
  EXPECT_EQ(windows_start_command_line("C:\\c.exe", {}, ""), R"(/C start cmd /K ^""C:\c.exe" ^^^"^^^"^")");
}

TEST(WindowsCommandLine, ArgumentQuotingFollowsTheProgramParser) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\b")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(trail\)", R"("trail\\")"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(quote_windows_argument(in), out);
    // Splitting the quoted form has to give back the input, which checks the quoting against the
    // parser model as well as the exact text.
    EXPECT_EQ(argv_of(out), std::vector<std::string>{in});
  }
  // This is a single layer of escaping; spaces and letters get no caret.
  EXPECT_EQ(escape_for_cmd(R"(a"b%c^d&e|f<g>h(i)j!k)"), R"(a^"b^%c^^d^&e^|f^<g^>h^(i^)j^!k)");
}

TEST(WindowsCommandLine, PromptsPassBothInterpretersUnchanged) {
  const std::vector<std::string> prompts = {
      "",
      "plain words",
      R"(say "hi" & exit)",
      "100% sure %PATH% and %A%B% and %%",
      "^caret^^ and !bang! and (parens)",
      "a | b < c > d",
      R"(trailing backslash \)",
      R"(quote after slashes \\" end)",
      R"("" "" ")",
      "$HOME ; `id`",
  };
  // The program path contains a space and goes through the same two readings, so a prompt that
  // upset the quoting would also show up in the other arguments.
  for (const auto& prompt : prompts) {
    const std::string line = windows_start_command_line("C:\\Program Files\\claude\\claude.exe", {"D:\\vaults\\docs"}, prompt);
    EXPECT_EQ(received(line), (std::vector<std::string>{"C:\\Program Files\\claude\\claude.exe", "--add-dir",
                                                        "D:\\vaults\\docs", prompt}))
        << prompt << "\n" << line;
  }
  EXPECT_EQ(received(windows_start_command_line("C:\\c.exe", {}, std::nullopt)), std::vector<std::string>{"C:\\c.exe"});
}

}  // namespace
}  // namespace vexlor::claude
