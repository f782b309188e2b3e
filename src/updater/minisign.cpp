/*
 * Reads minisign public keys and signatures and checks a package's hash against them. Both parsers
 * accept the file as plain text or wrapped once more in base64, and check only its form. `Hasher`
 * or `hash_file` produces the digest, and `verify` then decides on algorithm, key id and both
 * signatures. A successfully parsed signature therefore proves nothing until `verify` succeeds.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace vexlor::updater::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm bytes, eight of key id, then the key: 2 + 8 + 32 = 42. A signature line is 2 + 8 +
// 64 = 74.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;

void init_sodium() {
  static std::once_flag once;
  // sodium_init picks the fastest implementations; it fails only when no
  // random source exists, which verification never needs.
  std::call_once(once, [] {
    const int rc = sodium_init();
    static_cast<void>(rc);
  });
}

// Strict: one foreign character, even a line break inside the text, gives nothing. Callers trim
// first.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for a last incomplete group too: 7 characters give 1 * 3 + 3 = 6 bytes, and 5 are needed.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // A 42-byte key fills its 56 characters without padding, while a 74-byte signature ends in "=".
  // libsodium wants to know which form to expect.
  const int variant = text.ends_with('=') ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // Given an end pointer, libsodium stops at a foreign character and still reports success;
  // comparing the pointer catches that.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end, variant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Returns a view into the input, which must outlive it.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Lines without their "\n" or "\r\n" ending; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\n\nb\n" gives "a", "" and "b": blank lines in the middle stay, so the parsers can address
  // lines by number.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The text itself when it looks like a minisign file, else its base64 decoding.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  const auto decoded = base64_decode(text);
  // The decoded bytes may be anything; the callers look for the comment prefix themselves.
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

// The first two report input that can't be read, `rejected` a readable signature that fails the
// check.
AppError key_error(std::string_view why) { return AppError::message("invalid updater public key: " + std::string(why)); }
AppError signature_error(std::string_view why) { return AppError::message("invalid update signature: " + std::string(why)); }
AppError rejected(std::string_view why) {
  return AppError::message("update signature verification failed: " + std::string(why));
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  // The whole file (plain or base64) or else the bare key line.
  std::string key_line(trim(text));
  // A bare key line is valid base64 as well and decodes to binary bytes, so the prefix is what
  // tells a wrapped file from a key.
  if (const auto file = file_text(text); file && file->starts_with(kUntrustedPrefix)) {
    const auto lines = lines_of(*file);
    if (lines.size() < 2) return fail(key_error("the key line is missing"));
    key_line = trim(lines[1]);
  }
  const auto bytes = base64_decode(key_line);
  if (!bytes || bytes->size() != kPublicKeyBytes) return fail(key_error("the key line is not a minisign public key"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(key_error("unsupported key algorithm"));
  PublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const auto file = file_text(text);
  if (!file) return fail(signature_error("neither a signature file nor its base64 form"));
  const auto lines = lines_of(*file);
  // Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail(signature_error("expected four lines: comment, signature, trusted comment, global signature"));
  }
  if (!lines[2].starts_with(kTrustedPrefix)) return fail(signature_error("the trusted comment is missing"));

  const auto sig = base64_decode(trim(lines[1]));
  if (!sig || sig->size() != kSignatureBytes) return fail(signature_error("malformed signature line"));
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return fail(signature_error("malformed global signature line"));

  Signature out;
  // Kept as read; `verify` decides which algorithms it accepts.
  out.algorithm = {static_cast<char>((*sig)[0]), static_cast<char>((*sig)[1])};
  std::copy_n(sig->begin() + 2, out.key_id.size(), out.key_id.begin());
  std::copy_n(sig->begin() + 10, out.signature.size(), out.signature.begin());
  // Not trimmed beyond its line ending: the global signature covers these exact bytes, so a
  // changed space would make it fail.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

std::string key_id_hex(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  // From the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", *it);
    out += buf;
  }
  return out;
}

// Starts BLAKE2b without a key at its full 64 bytes, the hash minisign signs in its prehashed
// form.
Hasher::Hasher() {
  init_sodium();
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// How the bytes are split into calls doesn't matter, only their order.
void Hasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

// Ends the hash; each file needs a new `Hasher`.
Digest Hasher::finish() {
  Digest out{};
  crypto_generichash_final(&state_, out.data(), out.size());
  return out;
}

Status verify(const PublicKey& key, const Signature& signature, const Digest& file_hash) {
  init_sodium();
  // An "Ed" signature covers the file's own bytes, but only a hash arrives here, so it could not
  // be checked.
  if (signature.algorithm[0] == 'E' && signature.algorithm[1] == 'd') {
    return fail(rejected("legacy signatures over the unhashed file are not accepted"));
  }
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') {
    return fail(rejected("unsupported signature algorithm"));
  }
  // The id is only a label; comparing it first gives a clearer message than a failed signature
  // would.
  if (signature.key_id != key.key_id) {
    return fail(rejected("the package was signed with key " + key_id_hex(signature.key_id) + ", expected " +
                         key_id_hex(key.key_id)));
  }
  // The signed message is the digest itself, not the file.
  if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(), key.key.data()) != 0) {
    return fail(rejected("the package does not match its signature"));
  }
  // The second signature covers the first one followed by the comment, so a comment can't be moved
  // to another signature.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return fail(rejected("the trusted comment does not match its signature"));
  }
  return ok();
}

Result<Digest> hash_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(AppError::io("cannot open " + file.string()));
  Hasher hasher;
  std::vector<char> buf(1 << 16);
  // The last, short read sets the fail state yet `gcount` still tells what arrived: 100000 bytes
  // come as 65536 and 34464. Hashing inside the loop keeps that rest.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    hasher.update({reinterpret_cast<const std::uint8_t*>(buf.data()), n});
  }
  // Reaching the end sets the fail state too, so only `bad` points to a read error.
  if (in.bad()) return fail(AppError::io("cannot read " + file.string()));
  return hasher.finish();
}

}  // namespace vexlor::updater::minisign
