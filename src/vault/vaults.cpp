#include "vault/vaults.hpp"

#include "process/git.hpp"
#include "process/text.hpp"
#include "vault/paths.hpp"
#include "vault/text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace vexlor::vault {
namespace fs = std::filesystem;
using process::kGitTimeout;
using process::kGitTransferTimeout;
using process::run_git;

namespace {

bool is_directory_at(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<process::GitToken> token_for(std::string_view url, const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  auto host = process::credential_host_of_url(url);
  if (!host) return std::nullopt;
  return process::GitToken{*token, std::move(*host)};
}

// A password in the URL's user part ("https://user:secret@host/…").
bool url_carries_password(std::string_view url) {
  std::string_view userinfo;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return false;
    userinfo = authority.substr(0, at);
  } else {
    const std::size_t at = url.find('@');
    if (at == std::string_view::npos) return false;
    userinfo = url.substr(0, at);
  }
  return userinfo.find(':') != std::string_view::npos;
}

// A clone is made in a hidden folder beside the vaults and renamed into place
// when git has finished, so a clone that dies halfway never looks like a
// vault. The folder is named ".cloning-<pid>-<n>".
constexpr std::string_view kClonePrefix = ".cloning-";

struct CloneStaging {
  std::mutex mutex;
  std::set<std::string> in_flight;
  std::atomic<unsigned> counter{0};
};

CloneStaging& staging() {
  static CloneStaging s;
  return s;
}

bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Removes clone folders left by clones that no longer run: ours that are not
// in flight, and those of processes that have ended.
void sweep_stale_clones(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> stale;
  {
    const std::lock_guard lock(staging().mutex);
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(kClonePrefix)) continue;
      const std::string rest = name.substr(kClonePrefix.size());
      pid_t owner = 0;
      try {
        owner = static_cast<pid_t>(std::stol(rest.substr(0, rest.find('-'))));
      } catch (...) {
        owner = 0;
      }
      const bool ours = owner == ::getpid();
      if ((ours && !staging().in_flight.contains(name)) || (!ours && !process_alive(owner))) {
        stale.push_back(it->path());
      }
    }
  }
  for (const fs::path& p : stale) fs::remove_all(p, ec);
}

}  // namespace

Result<fs::path> vaults_root(const fs::path& app_data_dir) {
  if (app_data_dir.empty()) return fail(AppError::other("failed to resolve app data dir: no application-data folder"));
  fs::path root = app_data_dir / "vaults";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(AppError::io(ec));
  return root;
}

Status validate_vault_name(std::string_view name) {
  if (name.empty()) return fail(AppError::message("vault name must not be empty"));
  if (name.front() == '.' || name.find_first_of("/\\:") != std::string_view::npos || has_control_char(name)) {
    return fail(AppError::message("invalid vault name: " + std::string(name)));
  }
  return ok();
}

Result<fs::path> resolve_vault_dir(const fs::path& app_data_dir, std::string_view name) {
  if (auto valid = validate_vault_name(name); !valid) return fail(valid.error());
  auto root = vaults_root(app_data_dir);
  if (!root) return fail(root.error());
  fs::path folder = *root / std::string(name);
  if (!is_directory_at(folder / ".git")) return fail(AppError::message("vault not found: " + std::string(name)));
  return folder;
}

Result<LocalVault> read_vault_info(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fail(AppError::other("vault directory has no valid name"));
  auto status = run_git(folder, {"status", "--porcelain=v2", "--branch"}, kGitTimeout);
  if (!status) return fail(status.error());

  LocalVault v;
  v.name = name;
  v.branch = "(unknown)";
  constexpr std::string_view kHead = "# branch.head ";
  for_each_line(*status, [&](std::string_view line) {
    if (line.starts_with(kHead)) {
      v.branch = std::string(process::trim_unicode_whitespace(line.substr(kHead.size())));
    } else if (!line.starts_with('#') && !process::trim_unicode_whitespace(line).empty()) {
      v.is_dirty = true;
    }
  });
  if (auto url = run_git(folder, {"config", "--get", "remote.origin.url"}, kGitTimeout)) v.remote_url = std::move(*url);
  v.path = process::decode_utf8_lossy(folder.string());
  return v;
}

Result<std::vector<LocalVault>> list_vault_infos(const fs::path& app_data_dir) {
  auto root = vaults_root(app_data_dir);
  if (!root) return fail(root.error());
  sweep_stale_clones(*root);
  std::error_code ec;
  fs::directory_iterator it(*root, ec);
  if (ec) return fail(AppError::io(ec));
  std::vector<LocalVault> vaults;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (entry.filename().string().starts_with(kClonePrefix)) continue;  // a clone still running
    if (!is_directory_at(entry / ".git")) continue;
    auto info = read_vault_info(entry);
    if (!info) {
      std::fprintf(stderr, "skipping unreadable vault %s: %s\n", entry.c_str(), info.error().display().c_str());
      continue;
    }
    vaults.push_back(std::move(*info));
  }
  if (ec) return fail(AppError::io(ec));
  std::vector<std::pair<std::string, LocalVault>> keyed;
  keyed.reserve(vaults.size());
  for (auto& v : vaults) keyed.emplace_back(unicode_lower(v.name), std::move(v));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  vaults.clear();
  for (auto& [key, v] : keyed) vaults.push_back(std::move(v));
  return vaults;
}

Result<std::vector<LocalVault>> list_vaults_blocking(const fs::path& app_data_dir) {
  return list_vault_infos(app_data_dir);
}

Status validate_clone_url(std::string_view url) {
  if (url_carries_password(url)) {
    // The URL itself is left out of the text: it holds a secret.
    return fail(AppError::message("repository url must not contain a password"));
  }
  const auto refuse = [&] { return fail(AppError::message("unsupported repository url: " + std::string(url))); };
  if (has_control_char(url)) return refuse();
  if (url.find("://") != std::string_view::npos) {
    if (url.starts_with("https://") || url.starts_with("ssh://")) return ok();
    return refuse();
  }
  const std::size_t at = url.find('@');
  if (at == std::string_view::npos || at == 0) return refuse();
  const std::size_t colon = url.find(':', at + 1);
  if (colon == std::string_view::npos || colon == at + 1 || colon + 1 == url.size()) return refuse();
  // git reads a "/" before the first ":" as a local path, whatever follows.
  if (url.find('/') < url.find(':')) return refuse();
  return ok();
}

Status validate_branch_name(std::string_view branch) {
  const bool chars_ok = std::all_of(branch.begin(), branch.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
  });
  if (branch.empty() || !chars_ok || branch.front() == '-' || branch.front() == '/' || branch.back() == '/' ||
      branch.find("..") != std::string_view::npos || branch.find("//") != std::string_view::npos) {
    return fail(AppError::message("invalid branch name: " + std::string(branch)));
  }
  return ok();
}

Result<LocalVault> clone_vault_blocking(const fs::path& app_data_dir, std::string_view url, std::string_view name,
                                        const std::optional<std::string>& token) {
  if (auto valid = validate_clone_url(url); !valid) return fail(valid.error());
  if (auto valid = validate_vault_name(name); !valid) return fail(valid.error());
  auto root = vaults_root(app_data_dir);
  if (!root) return fail(root.error());
  const fs::path target = *root / std::string(name);
  const auto taken = [&] { return fail(AppError::message("vault already exists: " + std::string(name))); };
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0) return taken();
  sweep_stale_clones(*root);

  // git writes into a folder of this clone's own; only that one is ever removed.
  const std::string hidden = std::string(kClonePrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(staging().counter.fetch_add(1));
  const fs::path work = *root / hidden;
  {
    const std::lock_guard lock(staging().mutex);
    staging().in_flight.insert(hidden);
  }
  const auto finish = [&] {
    const std::lock_guard lock(staging().mutex);
    staging().in_flight.erase(hidden);
  };
  auto cloned = run_git(*root, {"clone", "--", std::string(url), hidden}, kGitTransferTimeout, token_for(url, token));
  std::error_code ignored;
  if (!cloned) {
    fs::remove_all(work, ignored);
    finish();
    return fail(cloned.error());
  }
  // Never over something that appeared at the target meanwhile.
  if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    fs::remove_all(work, ignored);
    finish();
    if (err == EEXIST || err == ENOTEMPTY) return taken();
    return fail(AppError::io_errno(err));
  }
  finish();
  return read_vault_info(target);
}

Result<LocalVault> refresh_vault_to_remote_blocking(const fs::path& app_data_dir, std::string_view vault_name,
                                                    std::string_view branch, const std::optional<std::string>& token) {
  auto folder = resolve_vault_dir(app_data_dir, vault_name);
  if (!folder) return fail(folder.error());
  if (auto valid = validate_branch_name(branch); !valid) return fail(valid.error());

  std::optional<process::GitToken> git_token;
  if (token) {
    if (auto remote = run_git(*folder, {"config", "--get", "remote.origin.url"}, kGitTimeout)) {
      git_token = token_for(*remote, token);
    }
  }
  if (auto fetched = run_git(*folder, {"fetch", "--no-recurse-submodules", "origin", "--prune"}, kGitTransferTimeout, git_token); !fetched) {
    return fail(fetched.error());
  }

  // Checked against the freshly fetched remote, right before the discarding
  // steps: nothing that exists only in this working copy is thrown away.
  auto changes = run_git(*folder, {"status", "--porcelain"}, kGitTimeout);
  if (!changes) return fail(changes.error());
  if (!changes->empty()) {
    return fail(AppError::message("cannot refresh vault " + std::string(vault_name) +
                                  ": it has uncommitted changes; sync it first"));
  }
  // A vault without any commit yet (unborn HEAD) has nothing of its own.
  const bool has_head = run_git(*folder, {"rev-parse", "-q", "--verify", "HEAD"}, kGitTimeout).has_value();
  std::vector<std::string> unpushed_args = {"rev-list", "--count", "--branches", "--not", "--remotes=origin"};
  if (has_head) unpushed_args.insert(unpushed_args.begin() + 2, "HEAD");
  auto unpushed = run_git(*folder, unpushed_args, kGitTimeout);
  if (!unpushed) return fail(unpushed.error());
  if (*unpushed != "0") {
    return fail(AppError::message("cannot refresh vault " + std::string(vault_name) +
                                  ": it has commits that are not on its remote; sync it first"));
  }

  const std::string b(branch);
  if (auto r = run_git(*folder, {"checkout", "-f", b}, kGitTimeout); !r) return fail(r.error());
  if (auto r = run_git(*folder, {"reset", "--hard", "origin/" + b}, kGitTimeout); !r) return fail(r.error());
  return read_vault_info(*folder);
}

}  // namespace vexlor::vault
