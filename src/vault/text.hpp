#pragma once
// Small text helpers of the vault store.

#include "process/text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::vault {

using process::is_valid_utf8;

// Lower case by the Unicode case mappings, for sorting names.
std::string unicode_lower(std::string_view text);

// The form two names share when they differ only in letter case or Unicode
// normalisation (canonical caseless matching: NFD, case folding, NFD again);
// nothing for text that is not UTF-8, which matches no other name.
std::optional<std::u16string> caseless_key(std::string_view name);

// The text holds a bidirectional formatting control (which can make a name
// read differently from what it is) or a zero-width character.
bool has_hidden_char(std::string_view text);

// Calls `f` with each line of `text` (split at "\n", a "\r" before it dropped).
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    start = end + 1;
  }
}

}  // namespace vexlor::vault
