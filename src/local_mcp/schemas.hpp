#pragma once
// The JSON Schemas published in the tool list: one input schema per argument
// record, the empty one of `list_local_vaults`, and the object-rooted output
// schemas of the two listing tools. Each is built once and shared.

#include "local_mcp/params.hpp"

#include <memory>

namespace vexlor::local_mcp {

using SharedJson = std::shared_ptr<const Json>;

inline constexpr std::string_view kSchemaDraft = "https://json-schema.org/draft/2020-12/schema";

template <class Record>
SharedJson record_input_schema();

SharedJson empty_input_schema();

// The listing tools answer an object holding the list: {"vaults": [...]} and
// {"paths": [...]}; these are its schemas.
SharedJson vault_list_output_schema();
SharedJson path_list_output_schema();

// The schema of one `LocalVault` record.
Json local_vault_schema();

}  // namespace vexlor::local_mcp
