/*
 * Sorts a page's command into the program's own, a granted facility command or a refusal, and
 * tests URLs against a grant's scope; an empty pattern list matches nothing.
 */
#include "shell/access.hpp"

#include <algorithm>

namespace vexlor::shell {

namespace {

bool any_match(std::span<const std::string_view> patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view p) { return config::glob_match(p, text); });
}

}  // namespace

std::string command_not_allowed(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

AccessDecision check_access(const config::AccessControlList& acl, std::string_view command, const Caller& caller) {
  using Kind = AccessDecision::Kind;
  if (!command.starts_with("plugin:")) return {Kind::Program, nullptr, {}};
  // Denial wins over a grant: a denied command leaves grant null and is refused below.
  const config::CommandGrant* grant = acl.is_denied(command) ? nullptr : acl.find(command);
  // One matching label is enough. An empty web view label is skipped, so no pattern can match it.
  const bool window_ok = any_match(acl.windows, caller.window_label) ||
                         (!caller.webview_label.empty() && any_match(acl.webviews, caller.webview_label));
  // Pages of another origin pass only when acl.local_origin is off.
  const bool origin_ok = caller.local_origin || !acl.local_origin;
  if (grant == nullptr || !window_ok || !origin_ok) return {Kind::Refused, nullptr, command_not_allowed(command)};
  return {Kind::Facility, acl.scope_of(*grant), {}};
}

bool url_in_scope(const config::UrlScope& scope, std::string_view url) {
  return any_match(scope.allow, url) && !any_match(scope.deny, url);
}

}  // namespace vexlor::shell
