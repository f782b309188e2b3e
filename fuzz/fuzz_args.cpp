// Argument extraction over arbitrary JSON: the first byte picks which kinds
// of argument are read and under which keys, the rest is the argument object. Whatever the input,
// at most one argument error is reported, it names its key and the command,
// and reading never touches a key after it.
#include "lib/commands/args.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using vexlor::commands::ArgReader;
using vexlor::commands::Json;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct NullChannel : vexlor::Channel {
  bool send(const nlohmann::ordered_json&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t plan = data[0];
  Json args = Json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;

  ArgReader reader("fuzz_command", args, [](const Json& value) -> std::optional<vexlor::ChannelPtr> {
    const Json& id = value.at("__channel__");
    if (id.is_number_unsigned() && id.get<std::uint64_t>() % 2 == 0) return std::make_shared<NullChannel>();
    return std::nullopt;
  });
  static constexpr std::array<std::string_view, 3> kMembers = {"open", "meetings", "quit"};
  static const char* const kKeys[] = {"a", "b", "labels", "onEvent", "list", "flag", "", "\xff"};
  std::string first_failing_key;
  for (int step = 0; step < 6; ++step) {
    const std::string key = kKeys[(plan + step * 3) % 8];
    const bool had_error = reader.error().has_value();
    switch ((plan >> step) % 6) {
      case 0: (void)reader.string(key); break;
      case 1: (void)reader.optional_string(key); break;
      case 2: (void)reader.boolean(key); break;
      case 3: (void)reader.strings(key); break;
      case 4: (void)reader.string_record(key, "TrayLabels", kMembers); break;
      default: (void)reader.channel(key); break;
    }
    if (!had_error && reader.error()) first_failing_key = key;
  }
  if (reader.error()) {
    const std::string text = reader.error()->display();
    require(text.starts_with("invalid args `" + first_failing_key + "` for command `fuzz_command`: "));
    require(!reader.status());
  }
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      require(vexlor::commands::invalid_type(value, "a string").starts_with("invalid type: "));
    }
  }
  return 0;
}
