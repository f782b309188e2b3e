#pragma once
// Turning a child's raw output into text.

#include <string>
#include <string_view>

namespace vexlor::process {

// Whether bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace vexlor::process
