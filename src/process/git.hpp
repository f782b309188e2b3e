#pragma once
// Running git for the vault store: never prompting, with an optional access
// token that reaches only the host of the repository being transferred.

#include "core/app_error.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor::process {

inline constexpr std::chrono::seconds kGitTimeout{120};
// Cloning and fetching.
inline constexpr std::chrono::seconds kGitTransferTimeout{1800};

struct GitToken {
  std::string token;
  // The "host" (with ":port" when the URL has one) git names when it asks for
  // credentials; the token is handed to no other host.
  std::string host;
};

// The host part of an https URL as git reports it to credential helpers
// ("github.com", "example.com:8443"); nothing for other URL forms.
std::optional<std::string> credential_host_of_url(std::string_view url);

// The environment `run_git` adds for a child git, in order.
std::vector<std::pair<std::string, std::string>> git_environment(const std::optional<GitToken>& token);

// The inline credential helper: answers a `get` for the token's host over
// https with the user name x-access-token and the token read from the
// environment, and nothing otherwise.
extern const std::string_view kGitCredentialHelper;

// The transports git may use, as a colon-separated list handed to git in
// GIT_ALLOW_PROTOCOL with every command: git refuses any other itself, also
// for URLs that its configuration rewrites. "https:ssh", unless the program
// was started with GIT_ALLOW_PROTOCOL set, or a call below changed it.
void set_allowed_git_protocols(std::string protocols);
std::string allowed_git_protocols();

// Whether a git started by `run_git` in this process runs in `folder` now.
bool git_running_in(const std::filesystem::path& folder);

// Removes `folder/.git/index.lock` when it is older than `age` and no git of
// ours runs in `folder` (a git killed before it could clean up left it).
// Answers whether a lock was removed.
bool remove_stale_index_lock(const std::filesystem::path& folder, std::chrono::seconds age);

Result<std::string> run_git(const std::optional<std::filesystem::path>& cwd, const std::vector<std::string>& args,
                            std::chrono::seconds limit, const std::optional<GitToken>& token = std::nullopt);

}  // namespace vexlor::process
