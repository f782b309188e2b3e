/*
 * Classifies one sequence by its lead byte, then checks the continuation bytes until one fails or
 * the sequence is complete; `i` must lie inside `s`.
 */
#include "core/utf8.hpp"

namespace vexlor {

std::size_t scan_utf8_sequence(std::string_view s, std::size_t i, bool& valid) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid = false;
  if (b0 < 0x80) {
    valid = true;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Narrower second-byte ranges rule out overlong forms, surrogates (ED A0 and up) and code
    // points above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return len;
    const auto b = static_cast<unsigned char>(s[i + len]);
    const unsigned char l = (k == 0) ? lo : 0x80;
    const unsigned char h = (k == 0) ? hi : 0xBF;
    // The offending byte is not counted: E2 82 41 gives 2, so the 41 is read afresh.
    if (b < l || b > h) return len;
    ++len;
  }
  valid = true;
  return len;
}

}  // namespace vexlor
