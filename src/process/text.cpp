/*
 * Checks, decodes and trims UTF-8 held in byte strings. All three public functions walk the input
 * with scan_utf8_sequence, which reports whether a well-formed sequence starts at an offset and
 * how many bytes to step over. Validation stops at the first bad sequence, lossy decoding replaces
 * it and goes on, and trimming treats it as a character to keep.
 */
#include "process/text.hpp"

#include "core/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace vexlor::process {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Expects a sequence already found valid, with len from 1 to 4. E2 80 83 gives (2 << 12) | (0 <<
// 6) | 3 = 0x2003, which is_white_space accepts.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // A set top bit in any of the eight bytes means non-ASCII. The word is then left to the
      // scanner, which takes one sequence before the fast path is tried again.
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    bool valid = false;
    i += scan_utf8_sequence(bytes, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i >= bytes.size()) break;
    bool valid = false;
    const std::size_t len = scan_utf8_sequence(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(i, len));
    } else {
      // "a", FF, "b" becomes 61 EF BF BD 62, so the output can outgrow the reserved size.
      out.append(kReplacement);
    }
    i += len;
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    bool valid = false;
    const std::size_t len = scan_utf8_sequence(text, begin, valid);
    if (!valid || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    bool valid = false;
    const std::size_t len = scan_utf8_sequence(text, start, valid);
    // The sequence must end exactly at end; otherwise stray trailing bytes would be cut off with
    // the white space before them.
    if (!valid || start + len != end || !is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vexlor::process
