/*
 * Checks that the fast compact writer produces the same bytes as the JSON library's own dump. The
 * cases cover escapes, scripts, malformed UTF-8, numbers and nesting, and the library's output
 * serves as the expected value.
 */
#include "core/json_dump.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexlor {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonDump, WritesTheSerializersBytes) {
  std::string every_control;
  // Collects the bytes 0 to 31, including the zero byte, which a C string literal could not carry
  // through to std::string.
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  // Every kind of character that needs care, at each place within an eight-byte word.
  std::string placed;
  for (const std::string special : {"\"", "\\", "\n", "\x1f", "\xC3\xA9", "\xE2\x82\xAC"}) {
    // Zero to eight filler characters shift each special one along, and sixteen plain ones follow
    // it, so a scan working in blocks meets it at varying places.
    for (int at = 0; at < 9; ++at) placed += std::string(static_cast<std::size_t>(at), 'x') + special + "0123456789abcdef";
  }
  struct Case {
    const char* name;
    Json value;
  } cases[] = {
      {"plain text", "# Notes\n\nA paragraph with *emphasis*."},
      {"quotes, backslashes, controls and DEL", "say \"hi\" \\ path\t\r\b\f\x7f" + every_control},
      {"text of other scripts and emoji", "Grüße, 東京, \xF0\x9F\x98\x80 and \xE2\x80\xA8 too"},
      {"a lone continuation byte", std::string("ok \x80 then")},
      {"an overlong encoding", std::string("\xC0\xAF")},
      {"a surrogate", std::string("\xED\xA0\x80")},
      {"past U+10FFFF", std::string("\xF4\x90\x80\x80")},
      {"cut short at the end", std::string("end \xE2\x82")},
      {"empty string", ""},
      {"special characters at every offset", placed},
      {"invalid UTF-8 after a long clean run", std::string(40, 'a') + "\xFE" + std::string(9, 'b')},
      {"numbers, booleans, null", Json::array({0, -7, 18446744073709551615ULL, 1.5, 1e300, true, false, nullptr})},
      {"nested, keys in order", Json{{"z", Json::object()}, {"a", Json::array()}, {"k\"ey\n", {{"b", {1, "x"}}}}}},
      {"a key of invalid UTF-8", Json{{std::string("bad \xFF key"), 1}}},
      {"a result with text content",
       Json{{"content", Json::array({Json{{"type", "text"}, {"text", "line\nline"}}})}, {"isError", false}}},
  };
  for (const auto& c : cases) {
    // The existing text shows that the writer appends to the output and does not overwrite it.
    std::string out = "prefix:";
    append_compact_json(out, c.value);
    // The replace handler turns invalid UTF-8 into U+FFFD where the default would throw. An indent
    // of -1 asks for one line, and the false leaves non-ASCII text unescaped, so the writer must
    // do likewise.
    EXPECT_EQ(out, "prefix:" + c.value.dump(-1, ' ', false, Json::error_handler_t::replace)) << c.name;
  }
}

}  // namespace
}  // namespace vexlor
