#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace vexlor::updater {
namespace {

Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Version{});
}

TEST(Version, OrdersByPrecedence) {
  // Each version is lower than the next one.
  const char* ascending[] = {"0.7.0",         "0.7.1-alpha",  "0.7.1-alpha.1", "0.7.1-alpha.beta", "0.7.1-beta",
                             "0.7.1-beta.2",  "0.7.1-beta.11", "0.7.1-rc.1",   "0.7.1",            "0.7.2",
                             "0.7.10",        "0.8.0",         "1.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Version, BuildMetadataAndLeadingVDoNotCount) {
  EXPECT_EQ(v("0.7.1+build.5"), v("0.7.1"));
  EXPECT_EQ(v("v0.7.1"), v("0.7.1"));
  EXPECT_EQ(v("1.2.3-rc.1+abc").to_string(), "1.2.3-rc.1+abc");
}

TEST(Version, RefusesMalformedText) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.x", "-1.2.3", "1.2.3-rc 1",
                          "99999999999999999999.0.0"}) {
    const auto parsed = Version::parse(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().text, "invalid version: \"" + std::string(bad) + "\"");
  }
}

}  // namespace
}  // namespace vexlor::updater
