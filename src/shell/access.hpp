#pragma once
// The access check of every command a page invokes. The program's own
// commands (no "plugin:" prefix) are open to every window and go to the
// program's command table. A facility command ("plugin:{facility}|{command}")
// passes only when the access list grants it to the calling window's label
// (or its web view's label) and the page is of the app's own origin; it then
// reaches its facility with the grant's scope.

#include "config/acl.hpp"

#include <string>
#include <string_view>

namespace vexlor::shell {

struct AccessDecision {
  enum class Kind { Program, Facility, Refused };
  Kind kind = Kind::Program;
  const config::UrlScope* scope = nullptr;  // Facility: the grant's scope, if any
  std::string error;                        // Refused: the reply text
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin = false;  // the page is one of the app's own assets
};

AccessDecision check_access(const config::AccessControlList& acl, std::string_view command, const Caller& caller);

// "Command {name} not allowed by ACL"
std::string command_not_allowed(std::string_view name);

// Whether `url` is allowed by `scope`: it matches an allowed pattern and no
// denied one.
bool url_in_scope(const config::UrlScope& scope, std::string_view url);

}  // namespace vexlor::shell
