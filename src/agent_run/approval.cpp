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
  const auto words = split_white_space(command);
  const std::span<const std::string_view> all(words);
  for (auto w : kForbiddenWords) {
    if (contains_word(all, w)) return false;
  }
  if (pair_refused(all)) return false;
  return std::none_of(words.begin(), words.end(), [&](std::string_view w) { return word_refused(w, all); });
}

bool is_auto_approved_tool(std::string_view tool_name, const std::optional<Json>& raw_input,
                           std::span<const fs::path> roots) {
  if (tool_name.starts_with("mcp__vexlor__") || tool_name.starts_with("mcp__vexlor-local__")) return true;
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
