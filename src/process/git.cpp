#include "process/git.hpp"

#include "process/runner.hpp"

#include <algorithm>
#include <cctype>

namespace vexlor::process {

const std::string_view kGitCredentialHelper =
    "!f() { test \"$1\" = get || exit 0; h=; p=; "
    "while IFS= read -r l; do case \"$l\" in host=*) h=\"${l#host=}\";; protocol=*) p=\"${l#protocol=}\";; esac; done; "
    "test \"$p\" = https && test -n \"$h\" && test \"$h\" = \"$VEXLOR_GIT_HOST\" || exit 0; "
    "echo \"username=x-access-token\"; echo \"password=$VEXLOR_GIT_TOKEN\"; }; f";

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
  std::string label;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) label.push_back(' ');
    label += args[i];
  }
  return run_with_timeout(std::move(d), limit, label, Wording::Git);
}

}  // namespace vexlor::process
