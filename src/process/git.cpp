/*
 * Runs git as a child under a non-prompting environment and, given a token, adds a credential
 * helper that answers for one host. A single mutex guards the allowed transports and a count of
 * running gits per folder. `run_git` reads the first and enters itself in the second for the
 * length of its run; the removal of a stale index lock checks that count under the same mutex.
 */
#include "process/git.hpp"

#include "process/runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vexlor::process {

// Git runs a helper value that starts with "!" as shell code and appends the operation, which
// becomes `$1`. With protocol=https and host=example.com on its input, it answers only if
// VEXLOR_GIT_HOST is exactly example.com. The token is expanded by that shell, so it never appears
// in this text.
const std::string_view kGitCredentialHelper =
    "!f() { test \"$1\" = get || exit 0; h=; p=; "
    "while IFS= read -r l; do case \"$l\" in host=*) h=\"${l#host=}\";; protocol=*) p=\"${l#protocol=}\";; esac; done; "
    "test \"$p\" = https && test -n \"$h\" && test \"$h\" = \"$VEXLOR_GIT_HOST\" || exit 0; "
    "echo \"username=x-access-token\"; echo \"password=$VEXLOR_GIT_TOKEN\"; }; f";

namespace {

struct GitState {
  std::mutex mutex;
  std::string protocols;
  // Working folder (normalised) -> number of our gits running there.
  std::map<std::string, int> running;
};

// Whoever starts the program may widen the list (a local test host on
// file:// URLs); nothing the program is asked to do can.
std::string initial_protocols() {
  // An empty value counts as unset and gives the default list.
  if (const char* inherited = std::getenv("GIT_ALLOW_PROTOCOL"); inherited != nullptr && inherited[0] != '\0') {
    return inherited;
  }
  return "https:ssh";
}

GitState& state() {
  // Built on first use, so later changes to the environment variable go unnoticed.
  static GitState s{.mutex = {}, .protocols = initial_protocols(), .running = {}};
  return s;
}

std::string folder_key(const std::filesystem::path& folder) {
  // Works on the text alone: "/v/./a/" becomes "/v/a", but symbolic links are not resolved and
  // relative paths stay relative.
  std::string key = folder.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Counts a git as running in its working folder for as long as it lives.
class RunningGit {
 public:
  explicit RunningGit(const std::optional<std::filesystem::path>& cwd) {
    if (!cwd) return;
    key_ = folder_key(*cwd);
    const std::lock_guard lock(state().mutex);
    ++state().running[*key_];
  }
  // A copy would count down twice for one increment.
  RunningGit(const RunningGit&) = delete;
  RunningGit& operator=(const RunningGit&) = delete;
  ~RunningGit() {
    if (!key_) return;
    const std::lock_guard lock(state().mutex);
    auto it = state().running.find(*key_);
    // Entries are erased at zero, so `contains` alone tells whether a git runs in a folder.
    if (it != state().running.end() && --it->second <= 0) state().running.erase(it);
  }

 private:
  std::optional<std::string> key_;
};

}  // namespace

void set_allowed_git_protocols(std::string protocols) {
  const std::lock_guard lock(state().mutex);
  state().protocols = std::move(protocols);
}

std::string allowed_git_protocols() {
  const std::lock_guard lock(state().mutex);
  return state().protocols;
}

bool git_running_in(const std::filesystem::path& folder) {
  const std::lock_guard lock(state().mutex);
  return state().running.contains(folder_key(folder));
}

bool remove_stale_index_lock(const std::filesystem::path& folder, std::chrono::seconds age) {
  const std::filesystem::path lock_file = folder / ".git" / "index.lock";
  // Held while deciding, so none of our gits starts in the folder meanwhile.
  const std::lock_guard lock(state().mutex);
  // Looks at the map directly because `git_running_in` would lock the same non-recursive mutex
  // again.
  if (state().running.contains(folder_key(folder))) return false;
  struct stat st{};
  // `lstat` does not follow links, so a symbolic link of this name is left alone.
  if (::lstat(lock_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  // A modification time in the future gives a negative age and keeps the lock.
  if (std::chrono::system_clock::now() - modified <= age) return false;
  return ::unlink(lock_file.c_str()) == 0;
}

std::optional<std::string> credential_host_of_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
  }
  std::string_view rest = url.substr(scheme.size());
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  // Brackets and colons admit IPv6 hosts and ports; spaces, "%" and line breaks yield nothing.
  const bool clean = std::all_of(authority.begin(), authority.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
  });
  if (!clean) return std::nullopt;
  return std::string(authority);
}

std::vector<std::pair<std::string, std::string>> git_environment(const std::optional<GitToken>& token) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_ASKPASS", "echo"},
      {"SSH_ASKPASS_REQUIRE", "never"},
      {"GCM_INTERACTIVE", "never"},
  };
  if (token) {
    env.emplace_back("VEXLOR_GIT_TOKEN", token->token);
    // Must equal the number of KEY/VALUE pairs below, which git numbers from 0.
    env.emplace_back("GIT_CONFIG_COUNT", "2");
    env.emplace_back("GIT_CONFIG_KEY_0", "credential.helper");
    env.emplace_back("GIT_CONFIG_VALUE_0", "");
    env.emplace_back("GIT_CONFIG_KEY_1", "credential.helper");
    env.emplace_back("GIT_CONFIG_VALUE_1", std::string(kGitCredentialHelper));
    env.emplace_back("VEXLOR_GIT_HOST", token->host);
  }
  return env;
}

Result<std::string> run_git(const std::optional<std::filesystem::path>& cwd, const std::vector<std::string>& args,
                            std::chrono::seconds limit, const std::optional<GitToken>& token) {
  ProcessDescription d;
  d.program = "git";
  d.args = args;
  d.cwd = cwd;
  d.env = git_environment(token);
  // Read anew for each command, so a changed list applies from the next git on.
  d.env.emplace_back("GIT_ALLOW_PROTOCOL", allowed_git_protocols());
  std::string label;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) label.push_back(' ');
    label += args[i];
  }
  // Registered before the child starts and released on every return, so a lock removal either
  // finishes first or sees this run.
  const RunningGit running(cwd);
  return run_with_timeout(std::move(d), limit, label, Wording::Git);
}

}  // namespace vexlor::process
