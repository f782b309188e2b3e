#pragma once
// Reading a command's arguments out of its JSON argument object, one key at a
// time in the order the command reads them. The first argument that cannot be
// read is remembered and every later read answers a default without looking at
// its key, so a command reports exactly one argument error: the first.

#include "core/app_error.hpp"
#include "core/channel.hpp"
#include "core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::commands {

using Json = nlohmann::ordered_json;

// Turns a `{"__channel__": id}` argument into the front end's channel;
// nothing when the caller has no such channel.
using ChannelResolver = std::function<std::optional<ChannelPtr>(const Json& value)>;

using vexlor::invalid_type;

class ArgReader {
 public:
  // `args` is the request's argument object; any other JSON value reads as an
  // object without keys.
  explicit ArgReader(std::string_view command, Json args, ChannelResolver channels = {});

  std::string string(std::string_view key);
  // A missing key and a JSON null both read as absent.
  std::optional<std::string> optional_string(std::string_view key);
  bool boolean(std::string_view key);
  std::vector<std::string> strings(std::string_view key);
  // A record of string members, read from an object (other members ignored)
  // or from an array of exactly that many strings in member order; `type`
  // names it in the failure details.
  std::vector<std::string> string_record(std::string_view key, std::string_view type,
                                         std::span<const std::string_view> members);
  ChannelPtr channel(std::string_view key);

  // The first argument error, if any.
  [[nodiscard]] const std::optional<AppError>& error() const { return error_; }
  [[nodiscard]] Status status() const { return error_ ? Status(fail(*error_)) : ok(); }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  // The value under `key`, or nullptr after recording the argument error for a
  // missing key (unless `missing_ok`) or an earlier error.
  const Json* lookup(std::string_view key, bool missing_ok);
  void reject(std::string_view key, std::string detail);

  std::string command_;
  Json args_;
  ChannelResolver channels_;
  std::optional<AppError> error_;
};

}  // namespace vexlor::commands
