/*
 * Answers questions about a document's past by running git in the vault's folder. Both readers
 * resolve the vault and check the path before git starts; the one for a single commit also checks
 * the hash, as hash and path are joined into one argument. The log is parsed into entries, while a
 * document's text is passed on as git prints it.
 */
#include "vault/history.hpp"

#include "process/git.hpp"
#include "vault/paths.hpp"
#include "vault/text.hpp"
#include "vault/vaults.hpp"

#include <algorithm>
#include <cctype>

namespace vexlor::vault {
namespace fs = std::filesystem;

namespace {

// The checked path as git names it: segments joined by "/".
std::string git_path(const fs::path& relative) { return relative.generic_string(); }

// git reads the path after "--" as a pattern; a name holding pattern
// characters is marked literal so that it never matches other files.
std::string literal_pathspec(const std::string& path) {
  // "docs/a[1].md" becomes ":(literal)docs/a[1].md"; unmarked, its pattern would also match
  // docs/a1.md.
  return path.find_first_of("*?[") == std::string::npos ? path : ":(literal)" + path;
}

}  // namespace

Status validate_commit_sha(std::string_view sha) {
  // The cast matters: `isxdigit` is undefined for negative values, which bytes above 127 can be as
  // `char`. An empty string passes this test and is refused by the length below, and "HEAD" fails
  // it at "H".
  const bool hex = std::all_of(sha.begin(), sha.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (sha.size() < 4 || sha.size() > 40 || !hex) return fail(AppError::message("invalid commit sha: " + std::string(sha)));
  return ok();
}

Result<std::vector<DocHistoryEntry>> doc_history_blocking(const fs::path& app_data_dir, std::string_view vault_name,
                                                          std::string_view path) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  auto relative = resolve_doc_path(path);
  if (!relative) return fail(relative.error());
  // Each commit prints hash, subject, author and ISO date on one line, parted by the byte 0x1f.
  // "--" keeps the path from being taken for a revision or an option.
  auto out = process::run_git(*vault, {"log", "--format=%H%x1f%s%x1f%an%x1f%aI", "--", literal_pathspec(git_path(*relative))},
                              process::kGitTimeout);
  if (!out) return fail(out.error());
  std::vector<DocHistoryEntry> entries;
  for_each_line(*out, [&](std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      const std::size_t sep = line.find('\x1f', start);
      // The last field has no separator after it, so it runs to the end of the line; three
      // separators give four fields.
      fields.emplace_back(line.substr(start, sep == std::string_view::npos ? sep : sep - start));
      if (sep == std::string_view::npos) break;
      start = sep + 1;
    }
    if (fields.size() == 4) {
      entries.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])});
    }
  });
  return entries;
}

Result<std::optional<std::string>> read_doc_at_ref_blocking(const fs::path& app_data_dir, std::string_view vault_name,
                                                            std::string_view path, std::string_view commit_sha) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  auto relative = validate_markdown_path(path);
  if (!relative) return fail(relative.error());
  if (auto valid = validate_commit_sha(commit_sha); !valid) return fail(valid.error());
  // "abcd:docs/a.md" names the file in that commit's tree. This is no pattern, so it needs no
  // literal mark.
  const std::string object = std::string(commit_sha) + ":" + git_path(*relative);
  // The test comes first so that an absent commit or file gives nothing, while a later failure of
  // `show` is an error.
  if (!process::run_git(*vault, {"cat-file", "-e", object}, process::kGitTimeout)) return std::nullopt;
  auto text = process::run_git(*vault, {"show", object}, process::kGitTimeout);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace vexlor::vault
