#include "vault/sync.hpp"

#include "process/git.hpp"
#include "process/text.hpp"
#include "vault/vaults.hpp"

#include <sys/stat.h>

namespace vexlor::vault {
namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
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

  auto status = git({"status", "--porcelain"});
  if (!status) return fail(status.error());
  if (!status->empty()) {
    if (auto added = git({"add", "-A"}); !added) return fail(added.error());
    if (auto committed = git({"commit", "-m", std::string(message)}); !committed) return fail(committed.error());
  }

  const bool has_remote = git({"config", "--get", "remote.origin.url"}).has_value();
  auto before = git({"rev-parse", "HEAD"});
  if (!before || !has_remote) return SyncResult{SyncStatus::Synced, false, std::nullopt};

  if (auto pulled = git({"pull", "--rebase", "--autostash"}); !pulled) {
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
