/*
 * Builds a `VaultAccess` whose callbacks work on real files under the root. The callbacks that
 * take a vault name pass it through `resolve` first, so a bad name fails before a document is
 * touched. They capture `this`, so the object must outlive each copy of what `access` returns. To
 * catch a read midway, a test holds a path, starts the read on another thread, polls `waiting`
 * until it is parked, then calls `release`.
 */
#pragma once
// A stand-in for the vault store over a plain folder: `<root>/vaults/<name>`
// is a vault when it holds ".git". Only what the tools' tests need; reads of
// a path registered with `hold_reads_of` wait until `release` is called.

#include "local_mcp/tools.hpp"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

namespace vexlor::testing {

class FolderVault {
 public:
  explicit FolderVault(std::filesystem::path root) : root_(std::move(root)) {}

  // Must come before the read: one already past its check is not stopped. The string is compared
  // exactly and without a vault name, so "a.md" is held in every vault.
  void hold_reads_of(std::string path) {
    std::lock_guard lock(mutex_);
    held_.insert(std::move(path));
  }
  // Drops all holds at once. A woken read leaves the count only after it retakes the mutex, so
  // `waiting` may stay above zero for a moment.
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  local_mcp::VaultAccess access() {
    local_mcp::VaultAccess a;
    a.resolve_vault_dir = [this](const std::string& name) { return resolve(name); };
    a.list_vaults = [this]() -> Result<local_mcp::Json> {
      local_mcp::Json list = local_mcp::Json::array();
      std::error_code ec;
      // `directory_iterator` throws on a missing folder; creating it first lets a fresh root give
      // an empty list.
      std::filesystem::create_directories(root_ / "vaults", ec);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(root_ / "vaults")) {
        if (std::filesystem::exists(entry.path() / ".git")) names.push_back(entry.path().filename().string());
      }
      // Directory order is unspecified, so sorting keeps results repeatable.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) {
        local_mcp::Json v = local_mcp::Json::object();
        v["name"] = n;
        v["path"] = (root_ / "vaults" / n).string();
        v["branch"] = "main";
        v["remoteUrl"] = nullptr;
        v["isDirty"] = false;
        list.push_back(std::move(v));
      }
      return list;
    };
    a.list_documents = [this](const std::string& vault) -> Result<std::vector<std::string>> {
      auto dir = resolve(vault);
      if (!dir) return fail(dir.error());
      std::vector<std::string> out;
      for (const auto& e : std::filesystem::recursive_directory_iterator(*dir)) {
        const auto rel = std::filesystem::relative(e.path(), *dir).generic_string();
        // Only the start of the relative path is tested for a dot: ".git/x.md" is skipped,
        // "notes/.x.md" is listed.
        if (e.is_regular_file() && rel.ends_with(".md") && !rel.starts_with(".")) out.push_back(rel);
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    a.read_document = [this](const std::string& vault, const std::string& path) -> Result<std::string> {
      auto dir = resolve(vault);
      if (!dir) return fail(dir.error());
      {
        std::unique_lock lock(mutex_);
        if (held_.contains(path)) {
          ++waiting_;
          // The wait gives up the mutex, which lets `release` and `waiting` run meanwhile. The
          // file is opened afterwards, so the read sees what was written during the hold.
          changed_.wait(lock, [&] { return !held_.contains(path); });
          --waiting_;
        }
      }
      std::ifstream in(*dir / path, std::ios::binary);
      if (!in) return fail(AppError::io("No such file or directory (os error 2)"));
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    a.write_document = [this](const std::string& vault, const std::string& path,
                              const std::string& markdown) -> Status {
      auto dir = resolve(vault);
      if (!dir) return fail(dir.error());
      std::filesystem::create_directories((*dir / path).parent_path());
      // The temporary stream closes at the end of this statement, so the text is flushed before
      // the callback returns.
      std::ofstream(*dir / path, std::ios::binary) << markdown;
      return ok();
    };
    return a;
  }

 private:
  // Refuses "", "..", ".git" and "a/b" before joining the name to the root, then requires ".git"
  // to exist as a file or folder.
  Result<std::filesystem::path> resolve(const std::string& name) {
    if (name.empty()) return fail(AppError::message("vault name must not be empty"));
    if (name.starts_with('.') || name.find_first_of("/\\") != std::string::npos) {
      return fail(AppError::message("invalid vault name: " + name));
    }
    auto dir = root_ / "vaults" / name;
    if (!std::filesystem::exists(dir / ".git")) return fail(AppError::message("vault not found: " + name));
    return dir;
  }

  std::filesystem::path root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  int waiting_ = 0;
};

}  // namespace vexlor::testing
