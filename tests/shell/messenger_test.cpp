#include "shell/messenger.hpp"

#include "shell/headless/backend.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vexlor::shell;

namespace {

// Runs the loop until everything posted so far (and what it posts) is done.
void settle(headless::HeadlessBackend& backend) {
  backend.post([&backend] { backend.post([&backend] { backend.quit(0); }); });
  backend.run();
}

std::vector<Json> messages_for(const headless::HeadlessBackend& backend, WebViewId view) {
  std::vector<Json> out;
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
  auto channel = messenger->channel(1, 5);
  std::thread worker([&] {
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(channel->send(i));
  });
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
  EXPECT_FALSE(first.fail("late"));
  ReplyHandle failing("sync_vault", messenger->reply_sink(1, 11));
  failing.fail("vault not found: x");
  { ReplyHandle forgotten("lost", messenger->reply_sink(1, 12)); }
  ReplyHandle closed("echo", messenger->reply_sink(2, 13));
  messenger->remove_view(2);
  closed.ok(1);
  EXPECT_FALSE(messenger->channel(2, 1)->send(1));
  settle(backend);
  EXPECT_EQ(messages_for(backend, 1),
            (std::vector<Json>{Json{{"id", 10}, {"ok", {{"a", 1}}}}, Json{{"id", 11}, {"err", "vault not found: x"}},
                               Json{{"id", 12}, {"err", "command lost ended without a reply"}}}));
  EXPECT_TRUE(messages_for(backend, 2).empty());
}

TEST(Messenger, EventsGoToTheLabelledWindows) {
  headless::HeadlessBackend backend;
  auto messenger = std::make_shared<Messenger>(backend);
  messenger->add_view(1, "main");
  messenger->add_view(2, "meeting-prompt");
  EXPECT_TRUE(messenger->emit_to("main", "tray:open-meetings", nullptr));
  EXPECT_FALSE(messenger->emit_to("settings", "x", nullptr));
  messenger->emit_all("local-mcp:open", Json{{"path", "a.md"}});
  settle(backend);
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
  const auto parsed = Json::parse(to_json_text(bad), nullptr, false);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_EQ(parsed.get<std::string>(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "d");
}
