#pragma once
// Checking minisign signatures with libsodium: Ed25519 over the BLAKE2b-512
// hash of the file ("ED", prehashed form), with the key id of the signature
// matched against the public key and the trusted comment covered by the
// global signature. The legacy form that signs the raw file ("Ed") is refused.

#include "core/app_error.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vexlor::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  std::array<char, 2> algorithm{};
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// Accepts the public-key file text (comment line and key line), the same text
// base64-encoded (with or without padding), or the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the signature file text or the same text base64-encoded.
Result<Signature> parse_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_hex(const KeyId& id);

// Incremental BLAKE2b-512, the hash that prehashed signatures cover.
class Hasher {
 public:
  Hasher();
  void update(std::span<const std::uint8_t> bytes);
  Digest finish();

 private:
  crypto_generichash_state state_{};
};

// Checks, in this order: the signature form, the key id, the signature of the
// file's hash, and the global signature over the signature and trusted comment.
Status verify(const PublicKey& key, const Signature& signature, const Digest& file_hash);

Result<Digest> hash_file(const std::filesystem::path& file);

}  // namespace vexlor::updater::minisign
