#include "updater/minisign.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vexlor::updater::minisign {
namespace {

using vexlor::testing::base64;
using vexlor::testing::read_file;

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = vexlor::testing::make_minisign_key(tmp_.path(), "good");
    package_ = tmp_.write("package.bin", "the new build\n");
  }
  vexlor::testing::TempDir tmp_;
  vexlor::testing::MinisignKey key_;
  std::filesystem::path package_;
};

TEST_F(Minisign, ReadsThePublicKeyInEveryForm) {
  const std::string file = read_file(key_.public_key);
  // minisign names the key in the comment line: "... minisign public key <ID>".
  const std::string id = file.substr(file.find('\n') - 16, 16);
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  std::string unpadded = base64(file);
  while (unpadded.ends_with('=')) unpadded.pop_back();

  for (const auto& form : {file, base64(file), unpadded, key_line, "  " + key_line + "\n"}) {
    const auto key = parse_public_key(form);
    ASSERT_TRUE(key) << form << ": " << key.error().text;
    EXPECT_EQ(key_id_hex(key->key_id), id);
  }
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
  const std::string sig = vexlor::testing::minisign_sign(key_, package_, "t");
  const auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(sig);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_EQ(lines.size(), 4U);

  for (const char* bad : {"", "not a key", "untrusted comment: x", "RWQ"}) {
    EXPECT_FALSE(parse_public_key(bad)) << bad;
  }
  const std::string bad_signatures[] = {
      "",
      "garbage",
      lines[0] + "\n" + lines[1] + "\n",                                   // no trusted comment
      lines[0] + "\n" + lines[1] + "\nnot trusted: x\n" + lines[3] + "\n",  // wrong prefix
      lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n",  // short signature
      lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(1) + "\n",  // short global signature
  };
  for (const auto& bad : bad_signatures) {
    EXPECT_FALSE(parse_signature(bad)) << bad;
    EXPECT_FALSE(parse_signature(base64(bad))) << bad;
  }
  EXPECT_TRUE(parse_signature(sig));
  EXPECT_TRUE(parse_signature(base64(sig)));
}

TEST_F(Minisign, VerifiesWhatMinisignSignedAndNothingElse) {
  const auto key = parse_public_key(read_file(key_.public_key));
  ASSERT_TRUE(key);
  const auto hash = hash_file(package_);
  ASSERT_TRUE(hash);

  const auto good = parse_signature(vexlor::testing::minisign_sign(key_, package_, "timestamp:1 file:package.bin"));
  ASSERT_TRUE(good);
  EXPECT_TRUE(verify(*key, *good, *hash));

  auto other_file = *hash;
  other_file[0] ^= 1;
  EXPECT_EQ(verify(*key, *good, other_file).error().text,
            "update signature verification failed: the package does not match its signature");

  auto edited = *good;
  edited.trusted_comment = "timestamp:1 file:other.bin";
  EXPECT_EQ(verify(*key, edited, *hash).error().text,
            "update signature verification failed: the trusted comment does not match its signature");

  const auto legacy = parse_signature(vexlor::testing::minisign_sign(key_, package_, "t", /*legacy=*/true));
  ASSERT_TRUE(legacy);
  EXPECT_EQ(verify(*key, *legacy, *hash).error().text,
            "update signature verification failed: legacy signatures over the unhashed file are not accepted");

  const auto other_key = vexlor::testing::make_minisign_key(tmp_.path(), "other");
  const auto foreign = parse_signature(vexlor::testing::minisign_sign(other_key, package_, "t"));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(verify(*key, *foreign, *hash).error().text,
            "update signature verification failed: the package was signed with key " + key_id_hex(foreign->key_id) +
                ", expected " + key_id_hex(key->key_id));
}

}  // namespace
}  // namespace vexlor::updater::minisign
