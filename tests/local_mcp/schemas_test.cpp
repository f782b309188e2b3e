/*
 * Pins down the JSON schemas that the local tools publish and the tool table that carries them.
 * Input schemas are compared as dumped text, so a change of key order, wording or `required` list
 * fails as surely as a changed type. Two shared schemas are also compared by pointer, which holds
 * them to one instance. The router test then looks at the finished definitions, where the schemas
 * sit beside each tool's name.
 */
#include "local_mcp/schemas.hpp"
#include "local_mcp/tools.hpp"

#include <gtest/gtest.h>

namespace vexlor::local_mcp {
namespace {

// An optional argument shows in two places: `path` of OpenInAppParam has the types string and
// null, and it is left out of `required`. The schema for no arguments has neither `required` nor
// `$schema`.
TEST(ToolSchemas, InputSchemasAreExactWithTheirKeyOrder) {
  EXPECT_EQ(record_input_schema<VaultParam>()->dump(),
            R"({"type":"object","properties":{"vault":{"type":"string","description":"対象ローカル vault 名（list_local_vaults の name）"}},"required":["vault"],"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  EXPECT_EQ(record_input_schema<DocParam>()->dump(),
            R"({"type":"object","properties":{"vault":{"type":"string"},"path":{"type":"string","description":"vault 相対の Markdown パス（例: docs/intro.md）"}},"required":["vault","path"],"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  EXPECT_EQ(record_input_schema<WriteDocParam>()->dump(),
            R"({"type":"object","properties":{"vault":{"type":"string"},"path":{"type":"string"},"markdown":{"type":"string","description":"書き込む Markdown 本文"}},"required":["vault","path","markdown"],"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  EXPECT_EQ(record_input_schema<OpenInAppParam>()->dump(),
            R"({"type":"object","properties":{"vault":{"type":"string"},"path":{"type":["string","null"],"description":"省略時は vault を、指定時はその文書を開く"}},"required":["vault"],"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  EXPECT_EQ(empty_input_schema()->dump(), R"({"type":"object","properties":{}})");
}

TEST(ToolSchemas, DescriptionsAreByteExact) {
  auto description = [](const SharedJson& s, const char* field) {
    return s->at("properties").at(field).at("description").get<std::string>();
  };
  EXPECT_EQ(description(record_input_schema<VaultParam>(), "vault").size(), 60u);
  EXPECT_EQ(description(record_input_schema<DocParam>(), "path").size(), 55u);
  // size() counts UTF-8 bytes, not characters: this text has 10 ASCII characters and 6 Japanese
  // ones of three bytes each, so 10 + 18 = 28.
  EXPECT_EQ(description(record_input_schema<WriteDocParam>(), "markdown").size(), 28u);
  EXPECT_EQ(description(record_input_schema<OpenInAppParam>(), "path").size(), 58u);
  EXPECT_EQ(local_vault_schema().at("description").get<std::string>().size(), 106u);
}

TEST(ToolSchemas, LocalVaultSchemaAndObjectRootedOutputSchemas) {
  EXPECT_EQ(local_vault_schema().dump(),
            R"({"type":"object","properties":{"name":{"type":"string"},"path":{"type":"string"},"branch":{"type":"string"},"remoteUrl":{"type":["string","null"]},"isDirty":{"type":"boolean"}},"required":["name","path","branch","isDirty"],"description":"ローカルにクローン済みの docs vault。TS 側 `LocalVault`（entities/vault）と 1:1 対応。"})");
  const auto vaults = vault_list_output_schema();
  EXPECT_EQ(vaults->at("type"), "object");
  EXPECT_EQ(vaults->at("properties").at("vaults").dump(), R"({"type":"array","items":{"$ref":"#/$defs/LocalVault"}})");
  EXPECT_EQ(vaults->at("$defs").size(), 1u);
  // `items` above only refers to this entry, so the entry has to hold the whole vault schema.
  EXPECT_EQ(vaults->at("$defs").at("LocalVault"), local_vault_schema());
  EXPECT_FALSE(vaults->contains("title"));
  const auto paths = path_list_output_schema();
  EXPECT_EQ(paths->dump(),
            R"({"type":"object","properties":{"paths":{"type":"array","items":{"type":"string"}}},"required":["paths"],"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  // Built once and shared.
  EXPECT_EQ(vault_list_output_schema().get(), vaults.get());
  // Identity is compared, not content. Both temporaries live until the statement ends, so equal
  // addresses cannot come from reused memory.
  EXPECT_EQ(record_input_schema<VaultParam>().get(), record_input_schema<VaultParam>().get());
}

TEST(ToolRouter, DefinitionsCarryOnlyTheirMembers) {
  for (const auto& entry : tool_router()) {
    const Json& d = entry.definition;
    for (const char* absent : {"title", "annotations", "icons", "execution", "_meta"}) {
      EXPECT_FALSE(d.contains(absent)) << entry.name;
    }
    // The two listing tools answer with structuredContent, so they alone declare its schema.
    const bool lists = entry.name == "list_local_docs" || entry.name == "list_local_vaults";
    EXPECT_EQ(d.contains("outputSchema"), lists) << entry.name;
  }
  EXPECT_EQ(get_tool("list_local_docs")->at("inputSchema"), get_tool("reveal_in_finder")->at("inputSchema"));
  EXPECT_TRUE(get_tool("read_local_doc"));
  // Names match by exact case; a miss gives an empty result.
  EXPECT_FALSE(get_tool("READ_LOCAL_DOC"));
  EXPECT_FALSE(get_tool("nope"));
}

}  // namespace
}  // namespace vexlor::local_mcp
