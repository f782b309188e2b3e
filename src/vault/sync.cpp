#include "vault/sync.hpp"

#include "process/git.hpp"
#include "process/text.hpp"
#include "vault/vaults.hpp"

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace vexlor::vault {
namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Where the work written into an interrupted rebase waits while the rebase
// is aborted; inside `.git`, so it is never part of the work tree.
constexpr std::string_view kRescueFolder = "vexlor-rescued";

std::vector<std::string> split_nul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end != 0) parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// A path git printed, relative and without "..": safe to join to the folder.
bool plain_relative(const std::string& path) {
  const fs::path p(path);
  if (p.empty() || p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// Moves rescued files back into the work tree, and answers an error only
// when one could not be put back (the rescue then stays for the next try).
Status restore_rescued(const fs::path& folder) {
  const fs::path rescue = folder / ".git" / kRescueFolder;
  if (!exists_no_follow(rescue)) return ok();
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(rescue, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) files.push_back(it->path());
  }
  if (ec) return fail(AppError::io(ec));
  for (const fs::path& saved : files) {
    const fs::path relative = saved.lexically_relative(rescue);
    const fs::path target = folder / relative;
    // Never through a link the branch holds where the rescued file had a folder.
    fs::path walked = folder;
    for (const auto& part : relative.parent_path()) {
      walked /= part;
      if (fs::is_symlink(fs::symlink_status(walked, ec))) {
        return fail(AppError::git("an interrupted sync could not be finished: " + relative.string() +
                                  " is beneath a link"));
      }
    }
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::rename(saved, target, ec);
    if (ec) return fail(AppError::io(ec));
  }
  fs::remove_all(rescue, ec);
  return ok();
}

// A sync that died inside `pull --rebase` leaves the rebase stopped on a
// detached HEAD; what was written since then sits on top of it. Aborting puts
// the branch back, and the files changed or added since the stop are carried
// over onto it. Files that the stopped rebase left in conflict are not: the
// branch keeps its own version of those.
Status finish_interrupted_rebase(const fs::path& folder) {
  const auto git = [&](std::vector<std::string> args) { return process::run_git(folder, args, process::kGitTimeout); };
  auto changed = git({"diff", "-z", "--name-status", "--no-renames"});
  if (!changed) return fail(changed.error());
  auto untracked = git({"ls-files", "-z", "--others", "--exclude-standard"});
  if (!untracked) return fail(untracked.error());

  std::vector<std::string> keep = split_nul(*untracked);
  std::vector<std::string> deleted;
  const std::vector<std::string> fields = split_nul(*changed);
  // A path in conflict is listed as unmerged and again as changed.
  std::set<std::string> unmerged;
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] == "U") unmerged.insert(fields[i + 1]);
  }
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (unmerged.contains(fields[i + 1])) continue;
    (fields[i] == "D" ? deleted : keep).push_back(fields[i + 1]);
  }

  const fs::path rescue = folder / ".git" / kRescueFolder;
  std::error_code ec;
  fs::remove_all(rescue, ec);
  for (const std::string& path : keep) {
    if (!plain_relative(path)) continue;
    const fs::path from = folder / path;
    const fs::path to = rescue / path;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy(from, to, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove_all(rescue, ec);
      return fail(AppError::git("an interrupted sync could not be finished: " + ec.message()));
    }
  }
  if (auto aborted = git({"rebase", "--abort"}); !aborted) {
    fs::remove_all(rescue, ec);
    return fail(AppError::git("an interrupted sync could not be finished: " + aborted.error().display()));
  }
  for (const std::string& path : deleted) {
    if (plain_relative(path)) fs::remove(folder / path, ec);
  }
  return restore_rescued(folder);
}

}  // namespace

bool is_rebase_in_progress(const fs::path& folder) {
  return exists_no_follow(folder / ".git" / "rebase-merge") || exists_no_follow(folder / ".git" / "rebase-apply");
}

Result<SyncResult> sync_vault_repo(const fs::path& folder, std::string_view message) {
  if (process::trim_unicode_whitespace(message).empty()) {
    return fail(AppError::message("commit message must not be empty"));
  }
  const auto git = [&](std::vector<std::string> args) {
    return process::run_git(folder, args, process::kGitTimeout);
  };

  // A git of ours that was killed may have left its lock behind.
  process::remove_stale_index_lock(folder, process::kGitTimeout);
  if (is_rebase_in_progress(folder)) {
    if (auto finished = finish_interrupted_rebase(folder); !finished) return fail(finished.error());
  } else if (auto restored = restore_rescued(folder); !restored) {
    return fail(restored.error());
  }

  auto status = git({"status", "--porcelain"});
  if (!status) return fail(status.error());
  if (!status->empty()) {
    // A commit on a detached HEAD belongs to no branch and would be lost.
    if (auto on_branch = git({"symbolic-ref", "-q", "HEAD"}); !on_branch) {
      return fail(AppError::message("cannot sync: the vault is not on a branch"));
    }
    if (auto added = git({"add", "-A"}); !added) return fail(added.error());
    if (auto committed = git({"commit", "-m", std::string(message)}); !committed) return fail(committed.error());
  }

  const bool has_remote = git({"config", "--get", "remote.origin.url"}).has_value();
  auto before = git({"rev-parse", "HEAD"});
  if (!before || !has_remote) return SyncResult{SyncStatus::Synced, false, std::nullopt};

  if (auto pulled = git({"pull", "--rebase", "--autostash", "--no-recurse-submodules"}); !pulled) {
    if (!is_rebase_in_progress(folder)) return fail(pulled.error());
    if (auto aborted = git({"rebase", "--abort"}); !aborted) {
      return fail(AppError::git("rebase conflict, and abort also failed: " + aborted.error().display()));
    }
    return SyncResult{SyncStatus::Conflict, false, pulled.error().display()};
  }

  auto after = git({"rev-parse", "HEAD"});
  if (!after) return fail(after.error());
  auto ahead = git({"rev-list", "--count", "@{u}..HEAD"});
  if (!ahead || *ahead != "0") {
    if (auto pushed = git({"push", "origin", "HEAD"}); !pushed) return fail(pushed.error());
  }
  return SyncResult{SyncStatus::Synced, *before != *after, std::nullopt};
}

Result<SyncResult> sync_vault_blocking(const fs::path& app_data_dir, std::string_view vault_name,
                                       std::string_view message) {
  auto folder = resolve_vault_dir(app_data_dir, vault_name);
  if (!folder) return fail(folder.error());
  return sync_vault_repo(*folder, message);
}

}  // namespace vexlor::vault
