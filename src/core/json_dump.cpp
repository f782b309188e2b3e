/*
 * Walks a JSON tree and appends its compact text to the caller's string. Objects and arrays
 * recurse into the same output. Strings and keys take a fast path that copies plain runs and
 * escapes the rest; when it meets invalid UTF-8 it undoes its output and the library's serializer
 * writes that one string instead. Other values go straight to the serializer.
 */
#include "core/json_dump.hpp"

#include "core/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vexlor {
namespace {

using Json = nlohmann::ordered_json;

// Whether any of the eight bytes in `w` needs a look of its own: a control
// character, a quote, a backslash or a byte of a multi-byte sequence.
bool any_special(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Subtracting one sets the top bit of a zero byte, and `~v` drops bytes that had it already. A
  // borrow can wrongly flag a byte above a real hit, but never without one, so the answer holds
  // for the word as a whole, not for a position.
  const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  // 0x0A - 0x20 wraps to 0xEA, top bit set, so a newline is caught; a space gives 0x00 and passes.
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return ((w & kHigh) | below_space | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) != 0;
}

// Writes `s` quoted and escaped as the serializer does; false (with `out`
// as it was) when `s` is not valid UTF-8, which the serializer then handles.
bool append_string(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.reserve(start + s.size() + 2);
  out += '"';
  // `run` marks the first byte not yet copied: for `ab"c` the quote flushes `ab` and sets `run` to
  // 3, and the end copies `c`.
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (!any_special(w)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      bool valid = false;
      const std::size_t len = scan_utf8_sequence(s, i, valid);
      if (!valid) {
        // Drops the opening quote and the runs already copied, so the fallback starts from the
        // caller's text.
        out.resize(start);
        return false;
      }
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        const int n = std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out.append(escaped, static_cast<std::size_t>(n));
      }
    }
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
  return true;
}

void append_dumped(std::string& out, const Json& value) {
  // `replace` swaps invalid bytes for U+FFFD, where the default handler would throw.
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_key(std::string& out, const std::string& key) {
  if (!append_string(out, key)) append_dumped(out, Json(key));
}

}  // namespace

void append_compact_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_key(out, it.key());
        out += ':';
        append_compact_json(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      if (append_string(out, value.get_ref<const std::string&>())) return;
      append_dumped(out, value);
      return;
    default: append_dumped(out, value); return;
  }
}

}  // namespace vexlor
