/*
 * Checks that JSON nested too deeply is refused and that the nesting count is right. The same
 * cases go through the depth check and the parser, which must agree; refused text comes back as a
 * discarded value, not an exception.
 */
#include "core/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexlor {
namespace {

// Builds text nested exactly depth levels around inner: depth 2 with braces gives {"k":{"k":1}}.
std::string nested(std::size_t depth, char open, char close, std::string_view inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  text += inner;
  text.append(depth, close);
  return text;
}

TEST(JsonDepth, RefusesNestingPastTheLimitBeforeParsing) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, '[', ']'), true},
      {"arrays one past", nested(kMaxJsonDepth + 1, '[', ']'), false},
      {"arrays 100,000 deep", nested(100'000, '[', ']'), false},
      {"objects at the limit", nested(kMaxJsonDepth, '{', '}'), true},
      {"objects one past", nested(kMaxJsonDepth + 1, '{', '}'), false},
      {"objects 100,000 deep", nested(100'000, '{', '}'), false},
      {"unclosed 100,000 deep", std::string(100'000, '['), false},
      {"brackets inside strings do not count", "[\"" + std::string(100'000, '[') + "\"]", true},
      {"escaped quote keeps the string open",
       "[\"\\\"" + std::string(kMaxJsonDepth + 1, '{') + "\"]", true},
      {"escaped backslash closes the string",
       "[\"\\\\\"," + nested(kMaxJsonDepth, '[', ']') + "]", false},
      {"siblings do not add up", "[" + nested(kMaxJsonDepth - 1, '[', ']') + "," +
                                        nested(kMaxJsonDepth - 1, '{', '}') + "]", true},
  };
  // Strings must be skipped correctly for these cases to pass. An escaped quote leaves the string
  // open, so the brackets after it do not count; an escaped backslash lets the next quote close
  // it, and the outer array then adds one level to a full-depth value. Siblings share a level, so
  // one outer array plus limit minus one stays at the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_depth_within(c.text), c.accepted);
    const auto value = parse_untrusted_json(c.text);
    if (c.accepted) EXPECT_FALSE(value.is_discarded());
    else EXPECT_TRUE(value.is_discarded());
  }
}

TEST(JsonDepth, CountsTheDeepestLevel) {
  EXPECT_EQ(json_nesting_depth("1"), 0u);
  EXPECT_EQ(json_nesting_depth("[]"), 1u);
  // The object is level 1, the array under "a" level 2 and the object inside it level 3; "b" only
  // reaches 2.
  EXPECT_EQ(json_nesting_depth("{\"a\":[{}],\"b\":[]}"), 3u);
  // Given a limit of 2, counting stops at the first level past it and returns 3, though four
  // brackets are open.
  EXPECT_EQ(json_nesting_depth("[[[[", 2), 3u);
  EXPECT_TRUE(parse_untrusted_json("[[1]]", 2).is_array());
  EXPECT_TRUE(parse_untrusted_json("[[[1]]]", 2).is_discarded());
  EXPECT_TRUE(parse_untrusted_json("[1,").is_discarded());
}

}  // namespace
}  // namespace vexlor
