/*
 * Asks git which files a vault holds, drops hidden and unsupported names, then sorts the rest and
 * removes duplicates. One listing stops at the names; the other covers docs/ and adds modification
 * times and Markdown text. Its paths must be sorted before the walk, because `FolderWalker` saves
 * work only when neighbours share folders. A document that cannot be read is reported on stderr
 * and left out, so it does not fail the whole listing.
 */
#include "vault/listing.hpp"

#include "process/git.hpp"
#include "vault/beneath.hpp"
#include "vault/documents.hpp"
#include "vault/paths.hpp"
#include "vault/text.hpp"
#include "vault/vaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexlor::vault {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// The leading slash makes the match cover a whole segment, and cutting it off leaves the folder:
// "docs/a/.gitkeep" gives "docs/a".
constexpr std::string_view kGitkeep = "/.gitkeep";

// No "/"-segment is empty or hidden.
bool segments_visible(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view piece = path.substr(start, end == std::string_view::npos ? end : end - start);
    // This refuses "docs/.x/a.md" as well as "docs//a.md", a trailing slash and an empty path.
    if (piece.empty() || piece.front() == '.') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool is_document_file(std::string_view path) {
  return is_markdown_name(path) || path.ends_with(".canvas") || is_allowed_attachment(path);
}

Result<std::vector<std::string>> git_file_list(const fs::path& vault, bool docs_only) {
  // Tracked files plus untracked ones that are not ignored. A tracked file deleted from the folder
  // is still named, so later steps must cope with its absence. With -z names end in NUL and come
  // unquoted, whatever characters they hold.
  std::vector<std::string> args = {"ls-files", "-z", "--cached", "--others", "--exclude-standard"};
  if (docs_only) {
    args.emplace_back("--");
    args.emplace_back("docs");
  }
  auto out = process::run_git(vault, args, process::kGitTimeout);
  if (!out) return fail(out.error());
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < out->size()) {
    std::size_t end = out->find('\0', start);
    // A last name without its NUL is still taken; `start` then passes the size and ends the loop.
    if (end == std::string::npos) end = out->size();
    if (end > start) paths.emplace_back(out->substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

void sort_unique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  // `unique` drops only neighbours, hence the sort before it. git names a file in a merge conflict
  // once for each of its stages.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::int64_t updated_ms(const struct stat& st) {
  // Times before 1970 give 0. Otherwise 5 s and 123456789 ns become 5123.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Opens the folders of sorted paths one after another, keeping the chain of
// the current one open so that siblings share it; no link is ever followed.
class FolderWalker {
 public:
  explicit FolderWalker(const fs::path& root) : root_(root) {}

  // The folder holding `path` ("a/b/c.md" -> a/b), or an errno.
  std::expected<int, int> folder_of(std::string_view path) {
    // The descriptor returned is borrowed: the walker owns it, and the next call may close it. The
    // piece after the last slash is the file's name and is not collected, so "c.md" yields the
    // root.
    std::vector<std::string_view> wanted;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
      wanted.push_back(path.substr(start, slash - start));
    }
    // Opened on first use and kept. If that fails, the next path tries again.
    if (!root_fd_) {
      root_fd_ = UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!root_fd_) return std::unexpected(errno);
    }
    std::size_t keep = 0;
    while (keep < chain_.size() && keep < wanted.size() && chain_[keep].name == wanted[keep]) ++keep;
    // Closes the folders that the new path does not share. After a/b/x.md, the path a/c/y.md keeps
    // a, closes b and opens c.
    chain_.resize(keep);
    for (std::size_t i = keep; i < wanted.size(); ++i) {
      const int parent = chain_.empty() ? root_fd_.get() : chain_.back().fd.get();
      auto fd = open_in(parent, std::string(wanted[i]), O_RDONLY | O_DIRECTORY);
      // The folders opened so far stay in the chain, which still describes a true prefix for the
      // next path.
      if (!fd) return std::unexpected(fd.error());
      // The name is copied because `wanted` only views the caller's path, which the listing moves
      // away afterwards.
      chain_.push_back({std::string(wanted[i]), std::move(*fd)});
    }
    return chain_.empty() ? root_fd_.get() : chain_.back().fd.get();
  }

 private:
  struct Link {
    std::string name;
    UniqueFd fd;
  };
  fs::path root_;
  UniqueFd root_fd_;
  // Each link's folder was opened inside the one before it, the first inside the root.
  std::vector<Link> chain_;
};

void report_unreadable(const std::string& path, const std::string& error) {
  std::fprintf(stderr, "skipping unreadable doc %s: %s\n", path.c_str(), error.c_str());
}

}  // namespace

Result<std::vector<std::string>> list_documents_blocking(const fs::path& app_data_dir, std::string_view vault_name) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  sweep_temp_files_once(*vault);
  auto paths = git_file_list(*vault, false);
  if (!paths) return fail(paths.error());
  // Folder markers are hidden names, so this listing drops them.
  std::erase_if(*paths, [](const std::string& p) { return !segments_visible(p) || !is_document_file(p); });
  sort_unique(*paths);
  return paths;
}

Result<std::vector<VaultDocEntry>> list_doc_entries_blocking(const fs::path& app_data_dir,
                                                             std::string_view vault_name) {
  auto vault = resolve_vault_dir(app_data_dir, vault_name);
  if (!vault) return fail(vault.error());
  sweep_temp_files_once(*vault);
  auto paths = git_file_list(*vault, true);
  if (!paths) return fail(paths.error());
  std::erase_if(*paths, [](const std::string& p) {
    // "docs/" itself has 5 characters and names no file.
    if (!p.starts_with("docs/") || p.size() == 5) return true;
    // A marker is kept although hidden, so that an otherwise empty folder shows up; only the
    // folder before it is judged.
    if (p.ends_with(kGitkeep)) return !segments_visible(std::string_view(p).substr(0, p.size() - kGitkeep.size()));
    return !segments_visible(p) || !is_document_file(p);
  });
  sort_unique(*paths);

  std::vector<VaultDocEntry> entries;
  entries.reserve(paths->size());
  FolderWalker walker(*vault);
  for (auto& p : *paths) {
    const std::string name = p.substr(p.rfind('/') + 1);
    const bool markdown = is_markdown_name(p);
    // A failure here is not final: an attachment is still listed, with time 0, while a Markdown
    // file is reported and skipped.
    auto folder = walker.folder_of(p);
    if (!markdown) {
      // Metadata of the entry itself: a link is never followed to its target.
      struct stat st{};
      const bool known = folder && ::fstatat(*folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      // A FIFO, socket or device in a file's place is no attachment anyone can open.
      if (known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        continue;
      }
      entries.push_back({std::move(p), std::nullopt, known ? updated_ms(st) : 0});
      continue;
    }
    FsResult file = folder ? open_in(*folder, name, kReadFlags) : std::unexpected(folder.error());
    if (!file) {
      report_unreadable(p, fs_error(file.error(), p).display());
      continue;
    }
    struct stat st{};
    // Taken once per file, so the read and its error text use the same number even if the setting
    // changes meanwhile.
    const std::size_t limit = file_limits().document_bytes;
    auto body = read_regular(file->get(), limit, false, &st);
    // Must come before the general failure case, which would drop the document. `st` is filled
    // even though the text was refused.
    if (!body && body.error() == kTooLarge) {
      // Listed, so the document stays in sight, but its text is left to a read
      // (which tells why it cannot be opened).
      entries.push_back({std::move(p), std::nullopt, updated_ms(st)});
      continue;
    }
    if (!body) {
      report_unreadable(p, read_error(body.error(), p, limit).display());
      continue;
    }
    if (!is_valid_utf8(*body)) {
      report_unreadable(p, AppError::io("stream did not contain valid UTF-8").display());
      continue;
    }
    entries.push_back({std::move(p), std::move(*body), updated_ms(st)});
  }
  return entries;
}

}  // namespace vexlor::vault
