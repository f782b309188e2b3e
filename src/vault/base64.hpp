#pragma once
// Attachment bytes cross the command boundary as standard base64 with "="
// padding; decoding accepts only the canonical form.

#include <expected>
#include <string>
#include <string_view>

namespace vexlor::vault {

std::string encode_base64(std::string_view bytes);

// The bytes, or the decoder's description of the first fault:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}." or "Invalid padding".
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace vexlor::vault
