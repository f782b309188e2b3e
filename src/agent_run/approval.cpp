#include "agent_run/approval.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace vexlor::agent_run {
namespace {

namespace fs = std::filesystem;

// Length in bytes of the Unicode white-space character starting at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;  // U+2000–200A, 2028, 2029, 202F
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

constexpr std::string_view kCloudToolPrefix = "mcp__vexlor__";
constexpr std::string_view kLocalToolPrefix = "mcp__vexlor-local__";
// The cloud server's tools that only read; its other tools change the
// team's shared data and are put to the user.
constexpr std::array<std::string_view, 9> kCloudReadOnlyTools = {
    "list_projects", "list_docs", "read_doc", "search_docs", "list_work_items", "get_work_item", "list_issues",
    "get_issue", "list_queued_work"};
// The cloud server's tools by which a run claims and finishes queued work:
// approved only for the session the run was started for.
constexpr std::array<std::string_view, 2> kCloudOwnSessionTools = {"start_work", "complete_work"};
// The local server's tools besides `write_local_doc`: they read, or show a
// vault in the file manager or in this app.
constexpr std::array<std::string_view, 5> kLocalOtherTools = {"list_local_vaults", "list_local_docs", "read_local_doc",
                                                              "reveal_in_finder", "open_in_app"};

constexpr std::string_view kForbiddenChars = "\n\r$&();<>`{|}";

// Options that run another program, write a file of their choosing or point
// git at another repository, in any form ("--x", "--x=value").
constexpr std::array<std::string_view, 15> kForbiddenPrefixes = {
    "--exec-path", "--config-env", "--upload-pack", "--receive-pack", "--upload-archive", "--exec",
    "--extcmd",    "--output",     "--open-files-in-pager", "--git-dir", "--work-tree", "--tool", "--interactive",
    "--web",       "--browser"};

// Subcommands that run programs or hooks of their own, serve or send the
// repository elsewhere, or reconfigure git.
constexpr std::array<std::string_view, 9> kForbiddenWords = {"config",   "filter-branch", "difftool",   "mergetool",
                                                            "daemon",   "instaweb",      "send-email", "imap-send",
                                                            "web--browse"};

// Short options that, alone or bundled ("-ix", "-Ovim"), run a command:
// rebase's exec and grep's pager.
constexpr std::string_view kForbiddenShortOptions = "xO";

bool contains_word(std::span<const std::string_view> words, std::string_view w) {
  return std::find(words.begin() + 1, words.end(), w) != words.end();
}

bool word_refused(std::string_view word, std::span<const std::string_view> words) {
  if (word == "-c" || word == "-C") return true;
  if (word.find('!') != std::string_view::npos) return true;
  for (auto prefix : kForbiddenPrefixes) {
    if (word.starts_with(prefix)) return true;
  }
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
    if (word.substr(1).find_first_of(kForbiddenShortOptions) != std::string_view::npos) return true;
    // format-patch -o writes its patches into any folder.
    if (word[1] == 'o' && contains_word(words, "format-patch")) return true;
    // help -w opens a web browser.
    if (word.substr(1).find('w') != std::string_view::npos && contains_word(words, "help")) return true;
    // An interactive rebase runs the editor and may run its todo list's exec lines.
    if (word.substr(1).find('i') != std::string_view::npos && contains_word(words, "rebase")) return true;
  }
  return false;
}

bool pair_refused(std::span<const std::string_view> words) {
  const auto has = [&](std::string_view w) { return contains_word(words, w); };
  const auto has_prefix = [&](std::string_view p) {
    return std::any_of(words.begin() + 1, words.end(), [&](std::string_view w) { return w.starts_with(p); });
  };
  return (has("submodule") && has("foreach")) || (has("bisect") && has("run")) ||
         (has("archive") && has_prefix("--remote"));
}

// The words of a command line as the shell will pass them on, for the simple
// forms whose result is known without running anything: unquoted text without
// expansion characters, single quotes, and double quotes holding no "$", "`"
// or "\". Nothing for every other form (backslashes outside single quotes,
// globs, "~" where the shell expands it, comments, non-ASCII, open quotes).
std::optional<std::vector<std::string>> shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (u < 0x20 && c != '\t') || u == 0x7F) return std::nullopt;
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view inner = text.substr(i + 1, close - i - 1);
      for (const char q : inner) {
        const auto qu = static_cast<unsigned char>(q);
        if (qu >= 0x80 || (qu < 0x20 && q != '\t') || qu == 0x7F) return std::nullopt;
        if (c == '"' && (q == '$' || q == '`' || q == '\\' || q == '!')) return std::nullopt;
      }
      word.append(inner);
      in_word = true;
      i = close + 1;
      continue;
    }
    if (std::string_view("\\*?[]#!").find(c) != std::string_view::npos) return std::nullopt;
    if (c == '~') {
      // Only a "~" that follows a name or another "~" ("HEAD~2", "main^~")
      // is left alone by the shell; at a word's start or after "=" or ":" it
      // becomes a home folder.
      const char before = in_word && !word.empty() ? word.back() : '\0';
      const bool quoted_before = i == 0 || text[i - 1] == '\'' || text[i - 1] == '"';
      if (quoted_before || !(std::isalnum(static_cast<unsigned char>(before)) || before == '^' || before == '~')) {
        return std::nullopt;
      }
    }
    word.push_back(c);
    in_word = true;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool iequals(std::string_view a, std::string_view b);

// A word naming a place outside the repository's work tree: an absolute
// path, one that climbs out with "..", or one inside a ".git" folder (hooks).
bool leaves_repository(std::string_view w) {
  if (w.starts_with('/')) return true;
  std::size_t start = 0;
  while (start <= w.size()) {
    const std::size_t end = std::min(w.find('/', start), w.size());
    const std::string_view part = w.substr(start, end - start);
    if (part == ".." || iequals(part, ".git")) return true;
    start = end + 1;
  }
  return false;
}

// Subcommands whose plain forms only read, or change the repository's own
// branches, index and work tree in ways that keep what is not yet pushed.
constexpr std::string_view kAllowedSubcommands[] = {
    "status",    "log",      "diff",      "show",       "add",         "commit",    "branch",   "switch",
    "checkout",  "pull",     "fetch",     "push",       "merge",       "rebase",    "stash",
    "blame",     "shortlog", "ls-files",  "ls-tree",    "rev-parse",   "rev-list",  "cat-file", "describe",
    "grep",      "reflog",   "mv",        "rm",         "cherry-pick", "revert",    "reset",    "merge-base"};
constexpr std::string_view kAllowedOddSubcommands[] = {"bisect", "submodule", "archive"};

// Long options that neither run a program nor name a file, a repository or a
// remote of their own, nor throw work away.
constexpr std::string_view kAllowedLongOptions[] = {
    "--cached", "--staged", "--stat", "--shortstat", "--numstat", "--name-only", "--name-status", "--oneline",
    "--graph", "--decorate", "--no-decorate", "--all", "--format", "--pretty", "--abbrev-commit", "--abbrev",
    "--no-merges", "--merges", "--first-parent", "--author", "--committer", "--since", "--until", "--after",
    "--before", "--grep", "--reverse", "--max-count", "--skip", "--follow", "--word-diff", "--color", "--no-color",
    "--short", "--long", "--branch", "--porcelain", "--untracked-files", "--message", "--amend", "--no-edit",
    "--allow-empty", "--signoff", "--ff-only", "--no-ff", "--ff", "--squash", "--abort", "--continue", "--quit",
    "--onto", "--set-upstream", "--track", "--no-track", "--list", "--verbose", "--quiet", "--dry-run", "--tags",
    "--contains", "--merged", "--no-merged", "--show-current", "--move", "--create", "--detach",
    "--ignore-space-change", "--ignore-all-space", "--unified", "--abbrev-ref", "--show-toplevel",
    "--is-inside-work-tree", "--verify", "--count", "--left-right", "--ignore-case", "--line-number",
    "--files-with-matches", "--fixed-strings", "--extended-regexp", "--include-untracked", "--keep-index", "--index",
    "--soft", "--mixed", "--keep", "--summary", "--recursive", "--full-name", "--modified", "--deleted",
    "--exclude-standard", "--parents", "--topo-order", "--date", "--date-order", "--diff-filter", "--find-renames",
    "--no-renames", "--check", "--exit-code", "--no-patch", "--patch", "--raw", "--no-verify", "--no-ext-diff",
    "--no-textconv", "--no-pager", "--no-commit", "--rebase"};

// Short options, alone or bundled, that take no value and are harmless in
// every allowed subcommand.
constexpr std::string_view kAllowedShortFlags = "sqvaupAlrtzw";
// Short options whose value may follow in the same word ("-mmsg", "-n5",
// "-Cfoo") or in the next.
constexpr std::string_view kAllowedShortWithValue = "mnbUGLC";

bool long_option_allowed(std::string_view word) {
  const std::string_view name = word.substr(0, word.find('='));
  return std::find(std::begin(kAllowedLongOptions), std::end(kAllowedLongOptions), name) != std::end(kAllowedLongOptions);
}

bool short_option_allowed(std::string_view word) {
  const std::string_view letters = word.substr(1);
  if (letters.empty()) return false;
  for (std::size_t k = 0; k < letters.size(); ++k) {
    const char c = letters[k];
    if (kAllowedShortWithValue.find(c) != std::string_view::npos) return true;  // the rest is its value
    if (kAllowedShortFlags.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Push, fetch and pull: only to or from `origin`, with value-less options, so
// that the first other word is surely the remote; no forced or deleting
// refspecs.
bool transfer_allowed(std::string_view sub, std::span<const std::string> rest) {
  static constexpr std::array<std::string_view, 12> kTransferOptions = {
      "--rebase", "--ff-only", "--no-rebase", "--no-ff", "--set-upstream", "-u",
      "--tags",   "--prune",   "-v",          "-q",      "--verbose",      "--quiet"};
  bool remote_seen = false;
  for (const auto& w : rest) {
    if (w.starts_with('-')) {
      if (std::find(kTransferOptions.begin(), kTransferOptions.end(), w) == kTransferOptions.end()) return false;
      if (sub != "push" && (w == "-u" || w == "--set-upstream")) return false;
      continue;
    }
    if (!remote_seen) {
      if (w != "origin") return false;
      remote_seen = true;
      continue;
    }
    if (w.empty() || w.starts_with('+') || w.starts_with(':') || w.find('*') != std::string::npos) return false;
  }
  return true;
}

bool allowed_git_words(const std::vector<std::string>& words) {
  if (words.empty() || words.front() != "git") return false;
  std::size_t i = 1;
  while (i < words.size() && words[i] == "--no-pager") ++i;
  if (i == words.size()) return true;  // plain "git" prints its usage
  const std::string& sub = words[i];
  const std::span<const std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  const bool plain =
      std::find(std::begin(kAllowedSubcommands), std::end(kAllowedSubcommands), sub) != std::end(kAllowedSubcommands);
  const bool odd = std::find(std::begin(kAllowedOddSubcommands), std::end(kAllowedOddSubcommands), sub) !=
                   std::end(kAllowedOddSubcommands);
  if (!plain && !odd) return false;
  for (const auto& w : rest) {
    const std::size_t eq = w.find('=');
    if (leaves_repository(w) || (eq != std::string::npos && leaves_repository(std::string_view(w).substr(eq + 1)))) {
      return false;
    }
  }
  if (sub == "push" || sub == "fetch" || sub == "pull") return transfer_allowed(sub, rest);
  const auto first = rest.empty() ? std::string_view{} : std::string_view(rest.front());
  const auto has = [&](std::string_view w) { return std::find(rest.begin(), rest.end(), w) != rest.end(); };
  // Only the forms that run nothing and touch nothing outside.
  if (sub == "submodule") return rest.size() == 1 && first == "status";
  if (sub == "bisect") {
    static constexpr std::array<std::string_view, 7> kBisect = {"start", "good", "bad", "new", "old", "skip", "log"};
    return !rest.empty() && std::find(kBisect.begin(), kBisect.end(), first) != kBisect.end() && !has("run");
  }
  if (sub == "archive") {
    return std::none_of(rest.begin(), rest.end(), [](const std::string& w) { return w.starts_with('-'); });
  }
  if (sub == "stash" && (first == "drop" || first == "clear")) return false;
  if (sub == "reflog" && (first == "expire" || first == "delete")) return false;
  if (sub == "reset" && (has("--hard") || has("--merge"))) return false;
  // A merge strategy is a program looked up by its name.
  const bool merging = sub == "merge" || sub == "rebase" || sub == "cherry-pick" || sub == "revert";
  if (merging && std::any_of(rest.begin(), rest.end(), [](const std::string& w) {
        return w.size() >= 2 && w[0] == '-' && w[1] != '-' && w.find('s') != std::string::npos;
      })) {
    return false;
  }
  // "checkout" also discards changes to the paths it is given: only its
  // branch-creating form.
  if (sub == "checkout" && !(first == "-b" && rest.size() >= 2 && rest.size() <= 3)) return false;
  bool options_end = false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const std::string_view w = rest[k];
    if (options_end || !w.starts_with('-') || w == "-") continue;
    if (w == "--") {
      options_end = true;
      continue;
    }
    if (w.starts_with("--") ? !long_option_allowed(w) : !short_option_allowed(w)) return false;
    // A value of its own word: skipped, it is checked as a path above.
    if (w.size() == 2 && kAllowedShortWithValue.find(w[1]) != std::string_view::npos) ++k;
  }
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Resolves symbolic links of the part that exists; nothing when that fails.
std::optional<fs::path> resolve(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  return out;
}

bool path_inside_roots(std::string_view text, std::span<const fs::path> roots) {
  if (roots.empty() || text.empty() || text.find('\0') != std::string_view::npos) return false;
  fs::path candidate(text);
  if (candidate.is_relative()) candidate = roots.front() / candidate;
  const auto resolved = resolve(candidate.lexically_normal());
  if (!resolved) return false;
  for (const auto& root : roots) {
    const auto base = resolve(root);
    if (!base) continue;
    const fs::path rel = resolved->lexically_relative(*base);
    if (rel.empty() || rel == ".") continue;
    bool outside = false;
    for (const auto& part : rel) {
      const std::string name = part.string();
      if (name == ".." || iequals(name, ".git")) {
        outside = true;
        break;
      }
    }
    if (!outside) return true;
  }
  return false;
}

// A glob pattern that cannot leave the folder it is applied to.
bool pattern_stays_inside(std::string_view pattern) {
  if (pattern.starts_with('/') || pattern.starts_with('~')) return false;
  for (const auto& part : fs::path(pattern)) {
    const std::string name = part.string();
    if (name == ".." || iequals(name, ".git")) return false;
  }
  return true;
}

const std::string* string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool file_tool_approved(std::string_view name, const std::optional<Json>& raw_input, std::span<const fs::path> roots) {
  if (!raw_input || !raw_input->is_object()) return false;
  const Json& input = *raw_input;
  if (name == "Glob" || name == "Grep") {
    // Without `path` the search runs in the session's working folder.
    if (input.contains("path")) {
      const std::string* path = string_member(input, "path");
      if (path == nullptr || !path_inside_roots(*path, roots)) return false;
    }
    const char* pattern_key = name == "Glob" ? "pattern" : "glob";
    if (input.contains(pattern_key)) {
      const std::string* pattern = string_member(input, pattern_key);
      if (pattern == nullptr || !pattern_stays_inside(*pattern)) return false;
    }
    return name == "Grep" || input.contains("pattern");
  }
  const std::string* path = string_member(input, name == "NotebookEdit" ? "notebook_path" : "file_path");
  return path != nullptr && path_inside_roots(*path, roots);
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = 0;
  while (i < text.size()) {
    const std::size_t ws = white_space_at(text, i);
    if (ws == 0) {
      ++i;
      continue;
    }
    if (i > start) words.push_back(text.substr(start, i - start));
    i += ws;
    start = i;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_white_space(std::string_view text) {
  const auto words = split_white_space(text);
  if (words.empty()) return {};
  const auto* first = words.front().data();
  const auto* last = words.back().data() + words.back().size();
  return {first, static_cast<std::size_t>(last - first)};
}

bool is_safe_git_command(std::string_view command) {
  if (command != "git" && !command.starts_with("git ")) return false;
  if (command.find_first_of(kForbiddenChars) != std::string_view::npos) return false;
  // The words as the shell hands them to git, checked against the allow-list.
  const auto shell = shell_words(command);
  if (!shell || !allowed_git_words(*shell)) return false;
  // The word rules below see the raw text, quotes and all: a second layer.
  const auto words = split_white_space(command);
  const std::span<const std::string_view> all(words);
  for (auto w : kForbiddenWords) {
    if (contains_word(all, w)) return false;
  }
  if (pair_refused(all)) return false;
  return std::none_of(words.begin(), words.end(), [&](std::string_view w) { return word_refused(w, all); });
}

bool is_auto_approved_tool(std::string_view tool_name, const std::optional<Json>& raw_input,
                           std::span<const fs::path> roots, std::span<const std::string> vault_names,
                           const std::optional<std::string>& session_id) {
  if (tool_name.starts_with(kCloudToolPrefix)) {
    const auto tool = tool_name.substr(kCloudToolPrefix.size());
    if (std::find(kCloudOwnSessionTools.begin(), kCloudOwnSessionTools.end(), tool) != kCloudOwnSessionTools.end()) {
      const std::string* asked =
          raw_input && raw_input->is_object() ? string_member(*raw_input, "sessionId") : nullptr;
      return session_id && !session_id->empty() && asked != nullptr && *asked == *session_id;
    }
    return std::find(kCloudReadOnlyTools.begin(), kCloudReadOnlyTools.end(), tool) != kCloudReadOnlyTools.end();
  }
  if (tool_name.starts_with(kLocalToolPrefix)) {
    const auto tool = tool_name.substr(kLocalToolPrefix.size());
    if (tool == "write_local_doc") {
      // Writes only into the vaults the run was started on.
      const std::string* vault =
          raw_input && raw_input->is_object() ? string_member(*raw_input, "vault") : nullptr;
      return vault != nullptr && std::find(vault_names.begin(), vault_names.end(), *vault) != vault_names.end();
    }
    return std::find(kLocalOtherTools.begin(), kLocalOtherTools.end(), tool) != kLocalOtherTools.end();
  }
  static constexpr std::array<std::string_view, 7> kFileTools = {"Read",  "Edit",      "Glob",        "Grep",
                                                                 "Write", "MultiEdit", "NotebookEdit"};
  if (std::find(kFileTools.begin(), kFileTools.end(), tool_name) != kFileTools.end()) {
    return file_tool_approved(tool_name, raw_input, roots);
  }
  if (tool_name == "Bash") {
    if (!raw_input || !raw_input->is_object()) return false;
    const std::string* command = string_member(*raw_input, "command");
    return command != nullptr && is_safe_git_command(trim_white_space(*command));
  }
  return false;
}

}  // namespace vexlor::agent_run
