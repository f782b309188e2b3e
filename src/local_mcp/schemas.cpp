/*
 * Builds the JSON Schemas that describe what the tools take and give back. The schemas of the
 * argument records come from short field tables, turned into JSON by one common builder; the
 * output schemas are assembled by hand. Apart from the description of a single vault, the public
 * functions keep their result in a function-local static, so it is built once, even when threads
 * race for the first call, and later calls share it. The field names and optional flags repeat
 * what the readers in params.cpp accept, and the two must change together.
 */
#include "local_mcp/schemas.hpp"

namespace vexlor::local_mcp {
namespace {

struct FieldSchema {
  std::string_view name;
  bool optional = false;
  std::string_view description;
};

// For {"vault", false, ""} and {"path", true, "x"} this gives `properties` with both names, `path`
// typed ["string","null"], and a `required` list holding just "vault".
Json build_record_schema(std::initializer_list<FieldSchema> fields) {
  Json schema = Json::object();
  schema["type"] = "object";
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& f : fields) {
    Json property = Json::object();
    property["type"] = f.optional ? Json::array({"string", "null"}) : Json("string");
    if (!f.description.empty()) property["description"] = f.description;
    properties[std::string(f.name)] = std::move(property);
    if (!f.optional) required.push_back(f.name);
  }
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  schema["$schema"] = kSchemaDraft;
  return schema;
}

// The const element type keeps holders of the shared schema from changing it for one another.
SharedJson share(Json j) { return std::make_shared<const Json>(std::move(j)); }

}  // namespace

template <>
SharedJson record_input_schema<VaultParam>() {
  static const SharedJson schema =
      share(build_record_schema({{"vault", false, "対象ローカル vault 名（list_local_vaults の name）"}}));
  return schema;
}

template <>
SharedJson record_input_schema<DocParam>() {
  static const SharedJson schema =
      share(build_record_schema({{"vault", false, ""}, {"path", false, "vault 相対の Markdown パス（例: docs/intro.md）"}}));
  return schema;
}

template <>
SharedJson record_input_schema<WriteDocParam>() {
  static const SharedJson schema = share(
      build_record_schema({{"vault", false, ""}, {"path", false, ""}, {"markdown", false, "書き込む Markdown 本文"}}));
  return schema;
}

template <>
SharedJson record_input_schema<OpenInAppParam>() {
  static const SharedJson schema = share(
      build_record_schema({{"vault", false, ""}, {"path", true, "省略時は vault を、指定時はその文書を開く"}}));
  return schema;
}

SharedJson empty_input_schema() {
  static const SharedJson schema = share(Json{{"type", "object"}, {"properties", Json::object()}});
  return schema;
}

Json local_vault_schema() {
  Json properties = Json::object();
  properties["name"] = Json{{"type", "string"}};
  properties["path"] = Json{{"type", "string"}};
  properties["branch"] = Json{{"type", "string"}};
  properties["remoteUrl"] = Json{{"type", Json::array({"string", "null"})}};
  properties["isDirty"] = Json{{"type", "boolean"}};
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // `remoteUrl` is not listed, so a vault without one may carry null or leave the key out.
  schema["required"] = Json::array({"name", "path", "branch", "isDirty"});
  schema["description"] = "ローカルにクローン済みの docs vault。TS 側 `LocalVault`（entities/vault）と 1:1 対応。";
  return schema;
}

SharedJson vault_list_output_schema() {
  static const SharedJson schema = [] {
    Json list = Json::object();
    list["type"] = "array";
    // The reference resolves from the root of the schema, so the key under `$defs` below must stay
    // "LocalVault".
    list["items"] = Json{{"$ref", "#/$defs/LocalVault"}};
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = Json{{"vaults", std::move(list)}};
    s["required"] = Json::array({"vaults"});
    s["$defs"] = Json{{"LocalVault", local_vault_schema()}};
    s["$schema"] = kSchemaDraft;
    return share(std::move(s));
  }();
  return schema;
}

SharedJson path_list_output_schema() {
  static const SharedJson schema = [] {
    Json list = Json::object();
    list["type"] = "array";
    list["items"] = Json{{"type", "string"}};
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = Json{{"paths", std::move(list)}};
    s["required"] = Json::array({"paths"});
    s["$schema"] = kSchemaDraft;
    return share(std::move(s));
  }();
  return schema;
}

}  // namespace vexlor::local_mcp
