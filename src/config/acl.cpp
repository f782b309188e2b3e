/*
 * Finds commands by binary search, so the granted and denied lists must already be sorted by byte
 * order, and matches text against "*" patterns without recursion.
 */
#include "config/acl.hpp"

#include <algorithm>

namespace vexlor::config {

const CommandGrant* AccessControlList::find(std::string_view command) const {
  const auto it = std::lower_bound(granted.begin(), granted.end(), command,
                                   [](const CommandGrant& g, std::string_view c) { return g.command < c; });
  return it != granted.end() && it->command == command ? &*it : nullptr;
}

bool AccessControlList::is_denied(std::string_view command) const {
  return std::binary_search(denied.begin(), denied.end(), command);
}

const UrlScope* AccessControlList::scope_of(const CommandGrant& grant) const {
  // Scope 1 is scopes[0]; 0 and numbers past the end give null.
  if (grant.scope == 0 || grant.scope > scopes.size()) return nullptr;
  return &scopes[grant.scope - 1];
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching resumes after it: "a*bc" on "abbc"
      // fails at the second "b", so mark goes from 1 to 2.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vexlor::config
