#include "process/text.hpp"

#include <gtest/gtest.h>

namespace vexlor::process {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one subpart, one replacement.
      {"\xE2\x82", "\xEF\xBF\xBD"},
      // Surrogates and overlongs: each byte its own subpart.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98" "x", "\xEF\xBF\xBD" "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(TrimUnicodeWhitespace, TrimsBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  main\n", "main"},
      {"\r\n\t", ""},
      {"a b", "a b"},
      // NO-BREAK SPACE, IDEOGRAPHIC SPACE and NEXT LINE are white space.
      {"\xC2\xA0x\xE3\x80\x80", "x"},
      {"\xC2\x85y\xC2\x85", "y"},
      // ZERO WIDTH SPACE is not.
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vexlor::process
