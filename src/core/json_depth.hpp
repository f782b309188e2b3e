#pragma once
// Parsing JSON that comes from outside the process (pages, agents, sockets,
// standard input). A document nested deeper than `kMaxJsonDepth` is refused
// before any value is built: building, copying, printing and destroying deep
// values recurse, and a few hundred thousand brackets overflow the stack.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace vexlor {

inline constexpr std::size_t kMaxJsonDepth = 128;

// The deepest nesting of arrays and objects in `text`, counted outside
// strings; stops counting once `limit` is passed (returns limit + 1).
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// True when no array or object in `text` sits deeper than `limit`.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses without exceptions; a discarded value when `text` is not JSON or
// is nested deeper than `limit`, like any other parse error.
template <typename JsonType = nlohmann::ordered_json>
JsonType parse_untrusted_json(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  if (!json_depth_within(text, limit)) return JsonType(JsonType::value_t::discarded);
  return JsonType::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace vexlor
