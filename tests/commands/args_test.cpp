/*
 * Checks how ArgReader takes typed values out of a command's JSON arguments and what error text it
 * keeps when a value is missing or of the wrong type. Each test builds a reader from a command
 * name and JSON, calls accessors on it, then looks at the reader's one error. An accessor returns
 * normally even when it fails, so a test can discard the value and compare the message, which
 * names the key first and the command second.
 */
#include "lib/commands/args.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vexlor::commands {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

// The fallback text turns an expected but absent error into a readable mismatch instead of a
// dereference of nothing.
std::string error_of(const ArgReader& reader) {
  return reader.error() ? reader.error()->display() : std::string("(no error)");
}

TEST(ArgReader, MissingKeyNamesKeyThenCommand) {
  ArgReader args("sync_vault", parse(R"({"message":"m"})"));
  (void)args.string("vaultName");
  EXPECT_EQ(error_of(args),
            "invalid args `vaultName` for command `sync_vault`: command sync_vault missing required key vaultName");
}

TEST(ArgReader, OnlyTheFirstFailingArgumentIsReported) {
  ArgReader args("move_document", parse(R"({"vaultName":"v"})"));
  // The first read succeeds, then two fail. Only `fromPath` is named although `toPath` is missing
  // too, so the order in which a command reads its arguments decides what the caller is told.
  EXPECT_EQ(args.string("vaultName"), "v");
  (void)args.string("fromPath");
  (void)args.string("toPath");
  EXPECT_EQ(error_of(args),
            "invalid args `fromPath` for command `move_document`: command move_document missing required key fromPath");
}

TEST(ArgReader, WrongTypesAreDescribedByWhatWasFound) {
  struct Case {
    const char* args;
    const char* detail;
  };
  // Numbers and booleans are described with their value, null and containers by kind alone. Both 5
  // and -5 count as integers, while 1.5 is a floating point.
  const Case cases[] = {
      {R"({"k":null})", "invalid type: null, expected a string"},
      {R"({"k":5})", "invalid type: integer `5`, expected a string"},
      {R"({"k":-5})", "invalid type: integer `-5`, expected a string"},
      {R"({"k":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"k":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"k":[]})", "invalid type: sequence, expected a string"},
      {R"({"k":{}})", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    ArgReader args("cmd", parse(c.args));
    (void)args.string("k");
    EXPECT_EQ(error_of(args), std::string("invalid args `k` for command `cmd`: ") + c.detail) << c.args;
  }
}

TEST(ArgReader, StringOrNullReadsMissingAndNullAsAbsent) {
  ArgReader args("clone_vault", parse(R"({"a":null,"c":"tok"})"));
  EXPECT_EQ(args.optional_string("a"), std::nullopt);
  EXPECT_EQ(args.optional_string("b"), std::nullopt);
  EXPECT_EQ(args.optional_string("c"), "tok");
  // Key `a` is null and `b` is not there at all; neither may leave an error behind.
  EXPECT_FALSE(args.error());
  (void)args.optional_string("d");
  // Optional covers absence, not type: a number here is an error, not an empty value.
  ArgReader bad("clone_vault", parse(R"({"githubToken":7})"));
  (void)bad.optional_string("githubToken");
  EXPECT_EQ(error_of(bad), "invalid args `githubToken` for command `clone_vault`: invalid type: integer `7`, expected a string");
}

TEST(ArgReader, BooleansAndStringArrays) {
  ArgReader args("x", parse(R"({"b":false,"s":["a","b"],"e":[]})"));
  EXPECT_FALSE(args.boolean("b"));
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(args.strings("s"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(args.strings("e").empty());
  EXPECT_FALSE(args.error());

  // Text that spells a boolean is not converted.
  ArgReader str_for_bool("set_meeting_prompt_enabled", parse(R"({"enabled":"true"})"));
  (void)str_for_bool.boolean("enabled");
  EXPECT_EQ(error_of(str_for_bool),
            "invalid args `enabled` for command `set_meeting_prompt_enabled`: invalid type: string \"true\", expected a boolean");

  // The fault lies in the second element, but the message names the key of the whole array and
  // gives no index.
  ArgReader mixed("x", parse(R"({"s":["a",1]})"));
  (void)mixed.strings("s");
  EXPECT_EQ(error_of(mixed), "invalid args `s` for command `x`: invalid type: integer `1`, expected a string");
}

TEST(ArgReader, ExtraKeysAreIgnoredAndNonObjectsHaveNoKeys) {
  ArgReader extra("x", parse(R"({"a":"1","zzz":[1,2]})"));
  EXPECT_EQ(extra.string("a"), "1");
  EXPECT_FALSE(extra.error());

  // A top-level array is reported as a missing key, not as a wrong type.
  ArgReader not_object("x", parse(R"([1,2])"));
  (void)not_object.string("a");
  EXPECT_EQ(error_of(not_object), "invalid args `a` for command `x`: command x missing required key a");
}

// The order here fixes the order of the returned fields, whatever order the object's keys have.
constexpr std::array<std::string_view, 3> kTray = {"open", "meetings", "quit"};
using Fields = std::vector<std::string>;

TEST(ArgReader, StringRecordsFromObjectOrArray) {
  // The keys arrive as quit, extra, open, meetings and come back as open, meetings, quit. The
  // number under `extra` does no harm because its key is not asked for, and the empty `open`
  // counts as present.
  ArgReader object("set_tray_labels", parse(R"({"labels":{"quit":"Q","extra":1,"open":"","meetings":"M"}})"));
  EXPECT_EQ(object.string_record("labels", "TrayLabels", kTray), (Fields{"", "M", "Q"}));
  EXPECT_FALSE(object.error());

  // An array is matched by position, so its elements have to follow the order of kTray.
  ArgReader array("set_tray_labels", parse(R"({"labels":["O","M","Q"]})"));
  EXPECT_EQ(array.string_record("labels", "TrayLabels", kTray), (Fields{"O", "M", "Q"}));
  EXPECT_FALSE(array.error());

  struct Case {
    const char* labels;
    const char* detail;
  };
  // A two-element array fails on its length, while one with three elements gets as far as the
  // check of each element, where the null is refused.
  const Case cases[] = {
      {R"({"open":"O","meetings":"M"})", "missing field `quit`"},
      {R"({"open":5,"meetings":"M","quit":"Q"})", "invalid type: integer `5`, expected a string"},
      {R"(["O","M"])", "invalid length 2, expected struct TrayLabels with 3 elements"},
      {R"(["O","M",null])", "invalid type: null, expected a string"},
      {R"("labels")", "invalid type: string \"labels\", expected struct TrayLabels"},
  };
  for (const auto& c : cases) {
    ArgReader args("set_tray_labels", Json{{"labels", parse(c.labels)}});
    (void)args.string_record("labels", "TrayLabels", kTray);
    EXPECT_EQ(error_of(args), std::string("invalid args `labels` for command `set_tray_labels`: ") + c.detail)
        << c.labels;
  }
}

struct RecordingChannel : Channel {
  bool send(const nlohmann::ordered_json& message) override {
    messages.push_back(message);
    return true;
  }
  std::vector<nlohmann::ordered_json> messages;
};

TEST(ArgReader, ChannelsAreResolvedThroughTheShell) {
  auto known = std::make_shared<RecordingChannel>();
  // The whole value is compared, so id 3 resolves to the known channel and id 4 falls through to
  // nullopt, which the reader must turn into an error.
  ChannelResolver resolve = [&](const Json& value) -> std::optional<ChannelPtr> {
    if (value == Json{{"__channel__", 3}}) return known;
    return std::nullopt;
  };

  ArgReader good("start_system_audio", parse(R"({"onPcm":{"__channel__":3}})"), resolve);
  EXPECT_EQ(good.channel("onPcm"), known);
  EXPECT_FALSE(good.error());

  // A well-formed reference that the resolver declines gives a null pointer and the `unknown
  // channel` text; a value of another shape, as below, gives a type error instead.
  ArgReader unknown("start_system_audio", parse(R"({"onPcm":{"__channel__":4}})"), resolve);
  EXPECT_EQ(unknown.channel("onPcm"), nullptr);
  EXPECT_EQ(error_of(unknown), "invalid args `onPcm` for command `start_system_audio`: unknown channel 4");

  ArgReader malformed("start_system_audio", parse(R"({"onPcm":"x"})"), resolve);
  (void)malformed.channel("onPcm");
  EXPECT_EQ(error_of(malformed),
            "invalid args `onPcm` for command `start_system_audio`: invalid type: string \"x\", expected a channel");
}

}  // namespace
}  // namespace vexlor::commands
