/*
 * Converts bytes to padded base64 and back. Encoding packs three bytes into a 24-bit number and
 * reads it as four 6-bit symbols. Decoding runs a plain loop over the leading quads and leaves the
 * tail, where padding may stand, to a separate stage that checks length, padding and unused bits.
 */
#include "vault/base64.hpp"

#include <array>
#include <cstdint>

namespace vexlor::vault {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Inverts the alphabet at compile time. The padding sign stays invalid in the table, so the main
// loop rejects it in an early quad.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 1 byte gives 4, 4 bytes give 8.
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  std::size_t o = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = kAlphabet[(n >> 18) & 63];
    out[o++] = kAlphabet[(n >> 12) & 63];
    out[o++] = kAlphabet[(n >> 6) & 63];
    out[o++] = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left. For "A" (0x41), n is 0x410000, whose top two 6-bit groups are both
  // 16, giving "QQ==".
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{in[i]} << 16;
    if (rest == 2) n |= std::uint32_t{in[i + 1]} << 8;
    out[o++] = kAlphabet[(n >> 18) & 63];
    out[o++] = kAlphabet[(n >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(n >> 6) & 63] : kPad;
    out[o++] = kPad;
  }
  return out;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  // Without the check below, "QQ==" followed by a line break would be blamed on the padding at
  // offset 2, since its first quad would count as plain symbols.
  const std::size_t rem = len % 4;
  // A single trailing byte that is no symbol (a line break, say) is named as such.
  if (rem == 1 && in[len - 1] != kPad && kTable[in[len - 1]] == kInvalid) {
    return std::unexpected(invalid_symbol(len - 1, in[len - 1]));
  }
  // Every quad but the last is plain symbols; the last may carry padding.
  std::size_t body = len - rem;
  // Holds back the last full quad, so the tail has one to four characters for any text that is not
  // empty.
  if (rem == 0 && body >= 4) body -= 4;

  std::string out;
  out.reserve(len / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t v = kTable[in[i + k]];
      if (v == kInvalid) return std::unexpected(invalid_symbol(i + k, in[i + k]));
      n = (n << 6) | v;
    }
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
  }

  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0;
  std::size_t padding = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < len; ++i) {
    const unsigned char b = in[i];
    const std::size_t index = i - body;
    if (b == kPad) {
      // A quad needs two symbols to carry even one byte, so padding in its first two places is an
      // error.
      if (index < 2) return std::unexpected(invalid_symbol(i, b));
      if (padding == 0) first_pad = i;
      ++padding;
      continue;
    }
    // A symbol after padding is reported at the first padding sign: "QQ=A" names offset 2.
    if (padding > 0) return std::unexpected(invalid_symbol(first_pad, static_cast<unsigned char>(kPad)));
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(i, b));
    last_symbol = b;
    morsels[count++] = v;
  }
  if (len > 0 && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
  // Text without its padding fails here: "QQ" has two symbols and no padding, and 2 is not a
  // multiple of 4.
  if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  const std::size_t bytes = count * 6 / 8;
  // Places the symbols at the top of 32 bits, with unfilled places zero, so the decoded bytes can
  // be read from the top down.
  const std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Selects the bits below the decoded bytes, which must be zero so that each byte string has one
  // accepted encoding. "QQ==" gives n = 0x41000000 and passes with mask 0x00FFFFFF; "QR==" gives
  // 0x41100000 and is refused, naming symbol 82 at offset 1.
  const std::uint32_t mask = bytes >= 4 ? 0 : (~std::uint32_t{0} >> (bytes * 8));
  if ((n & mask) != 0) {
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body + count - 1) + ".");
  }
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(n >> (24 - 8 * k)));
  return out;
}

}  // namespace vexlor::vault
