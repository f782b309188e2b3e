#pragma once
// How a JSON value of the wrong type is named in argument errors:
// "invalid type: integer `5`, expected a string".

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vexlor {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::ordered_json& value);

// "invalid type: {description}, expected {expected}".
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

}  // namespace vexlor
