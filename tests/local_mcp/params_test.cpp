/*
 * Pins down how JSON arguments become parameter records, including the exact wording of each
 * failure. Text goes through `parse` and then `from_json`, and `error_of` reduces the outcome to
 * one string for comparison. Wrong types, missing fields, unknown or repeated members and optional
 * values are covered.
 */
#include "local_mcp/params.hpp"

#include <gtest/gtest.h>

namespace vexlor::local_mcp {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

// Success becomes "<ok>", so input accepted by mistake shows up as a plain mismatch instead of a
// read of an absent error.
template <class Record>
std::string error_of(std::string_view json) {
  auto r = from_json<Record>(parse(json));
  return r ? std::string("<ok>") : r.error();
}

TEST(ToolParams, ReadingFailuresNameTheFirstProblem) {
  struct Case {
    std::string_view json;
    std::string expected;
  };
  // A wrong type wins over a missing field: {"path":7} lacks `vault`, yet the integer is reported.
  // 5.0 must keep its fraction in the message, and 18446744073709551615, the largest unsigned
  // 64-bit value, must not turn negative. Names are case-sensitive, so "Vault" does not supply
  // `vault`.
  const Case doc_cases[] = {
      {"{}", "missing field `vault`"},
      {R"({"vault":"v"})", "missing field `path`"},
      {R"({"path":7})", "invalid type: integer `7`, expected a string"},
      {R"({"vault":null,"path":"a.md"})", "invalid type: null, expected a string"},
      {R"({"vault":"v","path":null})", "invalid type: null, expected a string"},
      {R"({"vault":[1]})", "invalid type: sequence, expected a string"},
      {R"({"vault":{}})", "invalid type: map, expected a string"},
      {R"({"vault":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"vault":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"vault":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"vault":5.0})", "invalid type: floating point `5.0`, expected a string"},
      {R"({"vault":-3})", "invalid type: integer `-3`, expected a string"},
      {R"({"vault":18446744073709551615})", "invalid type: integer `18446744073709551615`, expected a string"},
      {R"({"Vault":"v","path":"a.md"})", "missing field `vault`"},
  };
  for (const auto& c : doc_cases) EXPECT_EQ(error_of<DocParam>(c.json), c.expected) << c.json;

  // With several fields absent, only the first is named, in the order vault, path, markdown.
  EXPECT_EQ(error_of<WriteDocParam>("{}"), "missing field `vault`");
  EXPECT_EQ(error_of<WriteDocParam>(R"({"vault":"v"})"), "missing field `path`");
  EXPECT_EQ(error_of<WriteDocParam>(R"({"vault":"v","path":"p.md"})"), "missing field `markdown`");
  // Of two wrong values, the first in the request is reported.
  EXPECT_EQ(error_of<WriteDocParam>(R"({"vault":null,"markdown":5})"), "invalid type: null, expected a string");
  // Depends on `Json` keeping member order: sorted keys would put "markdown" first in both
  // requests, and the one above would then report the integer.
  EXPECT_EQ(error_of<WriteDocParam>(R"({"markdown":5,"vault":null})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of<OpenInAppParam>(R"({"vault":"v","path":3})"), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(error_of<VaultParam>("{}"), "missing field `vault`");
}

// The 5 under "Vault" would be a type error if that member were read; "b" replaces "a" without a
// duplicate error.
TEST(ToolParams, UnknownMembersAreSkippedAndTheLastRepeatWins) {
  auto r = from_json<VaultParam>(parse(R"({"Vault":5,"vault":"a","extra":[null],"vault":"b"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->vault, "b");
}

TEST(ToolParams, OpenInAppPathMayBeAbsentNullOrEmpty) {
  auto absent = from_json<OpenInAppParam>(parse(R"({"vault":"v"})"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->path);
  auto null = from_json<OpenInAppParam>(parse(R"({"vault":"v","path":null})"));
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->path);
  auto empty = from_json<OpenInAppParam>(parse(R"({"vault":"v","path":""})"));
  ASSERT_TRUE(empty);
  // Comparing with an engaged optional tells an empty path apart from no path, which a check of
  // the text alone would miss.
  EXPECT_EQ(empty->path, std::optional<std::string>(""));
  // Required strings may be empty too, and members may come in any order.
  auto write = from_json<WriteDocParam>(parse(R"({"markdown":"","path":"a.md","vault":""})"));
  ASSERT_TRUE(write);
  EXPECT_EQ(write->markdown, "");
}

}  // namespace
}  // namespace vexlor::local_mcp
