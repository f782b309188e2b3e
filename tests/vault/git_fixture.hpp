#pragma once
// Real git in temporary folders: an application-data folder with its vault
// directory, bare "remote" repositories, and a git configuration of the test's
// own that maps https://remote.test/ onto those bare repositories.

#include "process/git.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexlor::vault {
namespace fs = std::filesystem;
using vexlor::testing::read_file;
}  // namespace vexlor::vault

namespace vexlor::vault::testing {

using vexlor::testing::TempDir;

class GitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("gitconfig", "[user]\n\tname = Test Writer\n\temail = writer@example.test\n"
                            "[init]\n\tdefaultBranch = main\n"
                            "[url \"file://" + (dir_.path() / "remotes").string() + "/\"]\n"
                            "\tinsteadOf = https://remote.test/\n"
                            "[advice]\n\tdetachedHead = false\n");
    // Each test runs as a process of its own, before any thread starts.
    ::setenv("GIT_CONFIG_GLOBAL", (dir_.path() / "gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    fs::create_directories(dir_.path() / "remotes");
    // The test remotes are reached over file:// (directly or rewritten).
    process::set_allowed_git_protocols("https:ssh:file");
  }

  [[nodiscard]] fs::path app() const { return dir_.path() / "app"; }
  [[nodiscard]] fs::path vaults() const { return app() / "vaults"; }
  [[nodiscard]] fs::path remote(const std::string& name) const { return dir_.path() / "remotes" / (name + ".git"); }

  // Runs git and fails the test when it fails.
  static std::string git(const fs::path& cwd, const std::vector<std::string>& args) {
    auto out = process::run_git(cwd, args, process::kGitTimeout);
    EXPECT_TRUE(out.has_value()) << "git " << args.front() << ": " << out.error().display();
    return out.value_or("");
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // A bare repository "remotes/<name>.git" holding one commit with `files`.
  void make_remote(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    git(dir_.path(), {"init", "-q", "--bare", remote(name).string()});
    const fs::path seed = dir_.path() / ("seed-" + name);
    git(dir_.path(), {"clone", "-q", remote(name).string(), seed.string()});
    for (const auto& [path, text] : files) write(seed / path, text);
    git(seed, {"add", "-A"});
    git(seed, {"commit", "-q", "-m", "initial"});
    git(seed, {"push", "-q", "origin", "HEAD"});
  }

  // A vault cloned from a remote made by `make_remote`.
  fs::path clone_into_vaults(const std::string& remote_name, const std::string& vault_name) {
    fs::create_directories(vaults());
    git(vaults(), {"clone", "-q", remote(remote_name).string(), vault_name});
    return vaults() / vault_name;
  }

  // A vault with no remote.
  fs::path local_vault(const std::string& vault_name) {
    const fs::path v = vaults() / vault_name;
    fs::create_directories(v);
    git(v, {"init", "-q"});
    return v;
  }

  TempDir dir_;
};

}  // namespace vexlor::vault::testing
