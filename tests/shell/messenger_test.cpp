/*
 * Follows channel messages, replies and events from the Messenger to a backend without windows
 * that records what each view receives. Sending queues messages; they are delivered as JSON arrays
 * once the backend's loop runs, so each test sends first, then settles the loop, then reads the
 * record. Views must be added before they can be reached, and what is sent to a removed view is
 * dropped. The last test checks the program's own JSON writer against the library's.
 */
#include "shell/messenger.hpp"

#include "shell/headless/backend.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vexlor::shell;

namespace {

// Runs the loop until everything posted so far (and what it posts) is done.
void settle(headless::HeadlessBackend& backend) {
  // The nesting puts the quit behind the tasks already queued and behind those they post in turn.
  // A direct quit could end the loop before a batch posted by a task is delivered.
  backend.post([&backend] { backend.post([&backend] { backend.quit(0); }); });
  backend.run();
}

std::vector<Json> messages_for(const headless::HeadlessBackend& backend, WebViewId view) {
  std::vector<Json> out;
  // Each delivery is a JSON array for one view. Flattening them in order hides how the messages
  // were grouped, so tests can compare the sequence alone.
  for (const auto& [v, batch] : backend.deliveries()) {
    if (v != view) continue;
    for (auto& m : Json::parse(batch)) out.push_back(m);
  }
  return out;
}

}  // namespace

TEST(Messenger, ChannelMessagesFromAnotherThreadArriveInOrder) {
  headless::HeadlessBackend backend;
  auto messenger = std::make_shared<Messenger>(backend);
  messenger->add_view(1, "main");
  // The first number is the view and the second the channel, which comes back in each message.
  auto channel = messenger->channel(1, 5);
  std::thread worker([&] {
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(channel->send(i));
  });
  // The worker ends before the loop starts, so 5000 sends have to succeed with nothing being
  // delivered meanwhile.
  worker.join();
  settle(backend);
  const auto got = messages_for(backend, 1);
  ASSERT_EQ(got.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(got[static_cast<std::size_t>(i)], (Json{{"channel", 5}, {"message", i}}));
  }
  EXPECT_LT(backend.deliveries().size(), 5000u);  // batched
}

TEST(Messenger, RepliesGoOnceAndOnlyToLiveViews) {
  headless::HeadlessBackend backend;
  auto messenger = std::make_shared<Messenger>(backend);
  messenger->add_view(1, "main");
  messenger->add_view(2, "call-x");
  ReplyHandle first("echo", messenger->reply_sink(1, 10));
  EXPECT_TRUE(first.ok(Json{{"a", 1}}));
  // The first answer settles the call; a later one returns false and sends nothing.
  EXPECT_FALSE(first.fail("late"));
  ReplyHandle failing("sync_vault", messenger->reply_sink(1, 11));
  failing.fail("vault not found: x");
  { ReplyHandle forgotten("lost", messenger->reply_sink(1, 12)); }
  // The handle is made while the view exists and used after its removal, so whether the view is
  // alive is decided when the reply is sent, not when the sink is created.
  ReplyHandle closed("echo", messenger->reply_sink(2, 13));
  messenger->remove_view(2);
  closed.ok(1);
  EXPECT_FALSE(messenger->channel(2, 1)->send(1));
  settle(backend);
  // The entry for id 12 comes from a handle destroyed unanswered: it replies with an error itself,
  // so the page's call does not stay open.
  EXPECT_EQ(messages_for(backend, 1),
            (std::vector<Json>{Json{{"id", 10}, {"ok", {{"a", 1}}}}, Json{{"id", 11}, {"err", "vault not found: x"}},
                               Json{{"id", 12}, {"err", "command lost ended without a reply"}}}));
  EXPECT_TRUE(messages_for(backend, 2).empty());
}

// Long reply texts go beside the batch, in the batch's order, when the backend
// takes them; short ones, texts that are not plain UTF-8 and everything else
// stay in the JSON.
TEST(Messenger, LongReplyTextsTravelAsArguments) {
  headless::HeadlessBackend backend;
  backend.text_arguments = true;
  auto messenger = std::make_shared<Messenger>(backend);
  messenger->add_view(1, "main");
  const std::string long_a(100 * 1024, 'a');
  // The quotes, line break and letters outside ASCII would show any JSON escaping applied to a
  // text that travels beside the batch.
  const std::string long_b = std::string(70 * 1024, 'b') + "grüße \"q\"\n";
  const std::string with_nul = std::string(70 * 1024, 'c') + std::string(1, '\0');
  const std::string not_utf8 = std::string(70 * 1024, 'd') + "\xff";
  ReplyHandle("a", messenger->reply_sink(1, 1)).ok(long_a);
  ReplyHandle("s", messenger->reply_sink(1, 2)).ok("short");
  ReplyHandle("n", messenger->reply_sink(1, 3)).ok(with_nul);
  ReplyHandle("b", messenger->reply_sink(1, 4)).ok(long_b);
  ReplyHandle("u", messenger->reply_sink(1, 5)).ok(not_utf8);
  ReplyHandle("e", messenger->reply_sink(1, 6)).fail(long_a);
  ReplyHandle("o", messenger->reply_sink(1, 7)).ok(Json{{"text", long_a}});
  settle(backend);
  // All seven replies are made before the loop runs, so they share a single delivery.
  ASSERT_EQ(backend.deliveries().size(), 1u);
  const Json batch = Json::parse(backend.deliveries()[0].second);
  ASSERT_EQ(batch.size(), 7u);
  EXPECT_EQ(batch[0].dump(), R"({"id":1,"okText":true})");
  EXPECT_EQ(batch[1].dump(), R"({"id":2,"ok":"short"})");
  EXPECT_EQ(batch[2].at("ok"), with_nul);
  EXPECT_EQ(batch[3].dump(), R"({"id":4,"okText":true})");
  // A text that is not valid UTF-8 stays in the JSON, with the bad byte replaced by U+FFFD.
  EXPECT_EQ(batch[4].at("ok"), std::string(70 * 1024, 'd') + "\xEF\xBF\xBD");
  EXPECT_EQ(batch[5].at("err"), long_a);
  // Only a successful reply that is itself a string goes beside the batch; a long text within an
  // object or an error stays inline.
  EXPECT_EQ(batch[6].at("ok").at("text"), long_a);
  // The marker okText carries no index, so texts pair with markers by order: the first belongs to
  // id 1 and the second to id 4. Reordering either list would hand a page the wrong text.
  EXPECT_EQ(backend.delivered_texts()[0], (std::vector<std::string>{long_a, long_b}));

  // A backend without text arguments gets the same reply inline.
  headless::HeadlessBackend plain;
  auto inline_messenger = std::make_shared<Messenger>(plain);
  inline_messenger->add_view(1, "main");
  ReplyHandle("a", inline_messenger->reply_sink(1, 1)).ok(long_b);
  settle(plain);
  EXPECT_EQ(Json::parse(plain.deliveries()[0].second)[0].at("ok"), long_b);
  // The delivery still has its own list of texts, which is empty.
  EXPECT_TRUE(plain.delivered_texts()[0].empty());
}

TEST(Messenger, EventsGoToTheLabelledWindows) {
  headless::HeadlessBackend backend;
  auto messenger = std::make_shared<Messenger>(backend);
  messenger->add_view(1, "main");
  messenger->add_view(2, "meeting-prompt");
  // The result tells whether a window with that label exists; "settings" was never added, so
  // nothing is sent.
  EXPECT_TRUE(messenger->emit_to("main", "tray:open-meetings", nullptr));
  EXPECT_FALSE(messenger->emit_to("settings", "x", nullptr));
  messenger->emit_all("local-mcp:open", Json{{"path", "a.md"}});
  settle(backend);
  // The main window gets its own event and the one sent to all, the other window only the latter.
  EXPECT_EQ(messages_for(backend, 1).size(), 2u);
  EXPECT_EQ(messages_for(backend, 1)[0], (Json{{"event", "tray:open-meetings"}, {"payload", nullptr}}));
  EXPECT_EQ(messages_for(backend, 2), (std::vector<Json>{Json{{"event", "local-mcp:open"}, {"payload", {{"path", "a.md"}}}}}));
}

TEST(Messenger, JsonTextMatchesTheLibrary) {
  const std::vector<Json> cases = {
      Json("plain"), Json("quote \" backslash \\ slash / tab \t nl \n cr \r bs \b ff \f nul " + std::string(1, '\0')),
      Json("\x01\x1f\x7f"), Json("grüße 日本語 😀"), Json{{"k\"ey", {1, 2.5, -3, true, nullptr, "x"}}, {"e", Json::object()}},
      Json::array(), Json(1e300), Json(std::uint64_t{18446744073709551615ULL})};
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c), c.dump()) << c.dump();
  // Invalid UTF-8 becomes U+FFFD and the text stays valid JSON.
  const Json bad(std::string("a\xff" "b\xc3" "c\xed\xa0\x80" "d"));
  // The library's dump throws on invalid UTF-8 by default, so this text is parsed back instead of
  // compared. With exceptions off, broken JSON would give a discarded value, which is not a
  // string. The stray byte and the cut-off sequence become one replacement each, the encoded
  // surrogate three.
  const auto parsed = Json::parse(to_json_text(bad), nullptr, false);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_EQ(parsed.get<std::string>(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "d");
}
