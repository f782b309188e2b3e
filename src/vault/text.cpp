#include "vault/text.hpp"

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace vexlor::vault {

namespace {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b0 = s[i];
    std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (b0 < 0x80 || i + len > text.size() || !is_valid_utf8(text.substr(i, len))) {
      // ASCII, or not decodable: ASCII rules only.
      out.push_back(static_cast<char>(b0 >= 'A' && b0 <= 'Z' ? b0 - 'A' + 'a' : b0));
      ++i;
      continue;
    }
    char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (utf8 != static_cast<locale_t>(nullptr)) cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8));
    append_utf8(out, cp);
    i += len;
  }
  return out;
}

namespace {

// Runs an ICU transformation that writes UTF-16 into a buffer, growing the
// buffer once when the first attempt reports how much it needs.
template <class F>
std::optional<std::u16string> into_u16(F&& f) {
  std::u16string out(64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t need = f(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(need), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(need));
    return out;
  }
  return std::nullopt;
}

std::optional<std::u16string> nfd(const UNormalizer2* norm, const std::u16string& text) {
  return into_u16([&](char16_t* buf, int32_t cap, UErrorCode* status) {
    return unorm2_normalize(norm, text.data(), static_cast<int32_t>(text.size()), buf, cap, status);
  });
}

}  // namespace

std::optional<std::u16string> caseless_key(std::string_view name) {
  if (!is_valid_utf8(name)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* norm = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  auto wide = into_u16([&](char16_t* buf, int32_t cap, UErrorCode* st) {
    int32_t length = 0;
    u_strFromUTF8(buf, cap, &length, name.data(), static_cast<int32_t>(name.size()), st);
    return length;
  });
  if (!wide) return std::nullopt;
  auto decomposed = nfd(norm, *wide);
  if (!decomposed) return std::nullopt;
  auto folded = into_u16([&](char16_t* buf, int32_t cap, UErrorCode* st) {
    return u_strFoldCase(buf, cap, decomposed->data(), static_cast<int32_t>(decomposed->size()), U_FOLD_CASE_DEFAULT,
                         st);
  });
  if (!folded) return std::nullopt;
  return nfd(norm, *folded);
}

bool has_hidden_char(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;  // not UTF-8 here: judged by the other rules
    if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) return true;
    // Zero-width space, non-joiner, joiner, word joiner and no-break space.
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) return true;
  }
  return false;
}

}  // namespace vexlor::vault
