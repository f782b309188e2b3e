#pragma once
// The compiled-in access list of the shell's facility commands: the one
// capability of the application (the window label patterns it applies to, the
// local origin) and the commands it grants, each with its optional scope.
// Generated from config/capabilities.json at build time; never changes while
// the program runs.

#include <cstdint>
#include <span>
#include <string_view>

namespace vexlor::config {

// Allowed and denied URL patterns ("https://*": "*" matches any run of
// characters).
struct UrlScope {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct CommandGrant {
  std::string_view command;  // "plugin:{facility}|{command}"
  std::uint32_t scope = 0;   // 1-based index into `scopes`; 0: none
};

struct AccessControlList {
  std::span<const std::string_view> windows;   // label patterns of the grant
  std::span<const std::string_view> webviews;  // web-view label patterns (none)
  bool local_origin = true;                    // only pages of the app's own assets
  std::span<const CommandGrant> granted;       // sorted by command
  std::span<const std::string_view> denied;    // sorted; none
  std::span<const UrlScope> scopes;

  // The grant of `command`, or null.
  [[nodiscard]] const CommandGrant* find(std::string_view command) const;
  [[nodiscard]] bool is_denied(std::string_view command) const;
  // The scope of a grant, or null when it has none.
  [[nodiscard]] const UrlScope* scope_of(const CommandGrant& grant) const;
};

const AccessControlList& access_control_list();

// Glob match where "*" stands for any run of characters (none included).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vexlor::config
