#include "core/json_depth.hpp"

namespace vexlor {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  // The parser only opens a level at '[' or '{' outside a string, and a
  // string only ends at an unescaped '"': following those two rules gives
  // the parser's own depth for every prefix it would accept.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // A stray closer is a parse error the parser reports itself.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

bool json_depth_within(std::string_view text, std::size_t limit) {
  return json_nesting_depth(text, limit) <= limit;
}

}  // namespace vexlor
