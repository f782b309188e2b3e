#pragma once
// Compact JSON written straight into a string: the bytes of
// `value.dump(-1, ' ', false, error_handler_t::replace)`, with strings of
// valid UTF-8 copied in runs rather than escaped one character at a time.

#include <nlohmann/json.hpp>

#include <string>

namespace vexlor {

void append_compact_json(std::string& out, const nlohmann::ordered_json& value);

}  // namespace vexlor
