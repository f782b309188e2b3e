#include "vault/base64.hpp"

#include <gtest/gtest.h>

namespace vexlor::vault {
namespace {

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryByte) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("\xff\xfe"), "//4=");
  std::string all;
  for (int i = 0; i < 256 * 3 + 1; ++i) all.push_back(static_cast<char>(i * 7));
  for (std::size_t len = 0; len < 8; ++len) {
    const std::string part = all.substr(0, all.size() - len);
    EXPECT_EQ(decode_base64(encode_base64(part)), part) << len;
  }
}

TEST(Base64, DecoderTexts) {
  struct Case {
    const char* text;
    std::string expected;  // bytes, or "!" and the fault
  } cases[] = {
      {"", ""},
      {"Zm9v", "foo"},
      {"Zm8=", "fo"},
      {"Zg==", "f"},
      {"Zm9vYmFy", "foobar"},
      {"Zg", "!Invalid padding"},
      {"Zm8", "!Invalid padding"},
      {"Zg=", "!Invalid padding"},
      {"Z", "!Invalid input length: 1"},
      {"Zm9vY", "!Invalid input length: 5"},
      {"Zm9v\n", "!Invalid symbol 10, offset 4."},
      {"Zm\n9v", "!Invalid symbol 10, offset 2."},
      {"Zm 9v", "!Invalid symbol 32, offset 2."},
      {"Zm9v-_==", "!Invalid symbol 45, offset 4."},
      {"Zg==Zm9v", "!Invalid symbol 61, offset 2."},
      {"=Zg=", "!Invalid symbol 61, offset 0."},
      {"Z===", "!Invalid symbol 61, offset 1."},
      {"Zm=v", "!Invalid symbol 61, offset 2."},
      {"Zh==", "!Invalid last symbol 104, offset 1."},
      {"Zm9=", "!Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto got = decode_base64(c.text);
    EXPECT_EQ(got ? *got : "!" + got.error(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vexlor::vault
