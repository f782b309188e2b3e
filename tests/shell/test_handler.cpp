#include "test_handler.hpp"

#include "shell/app.hpp"
#include "shell/gtk/backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vexlor::testing {

using shell::Json;

bool handle_test_command(shell::CommandRequest& r) {
  if (r.name == "test_mode") {
    const char* mode = std::getenv("VEXLOR_TEST_MODE");
    r.reply.ok(mode != nullptr ? mode : "e2e");
  } else if (r.name == "test_echo") {
    r.reply.ok(r.args.value("value", Json()));
  } else if (r.name == "test_report") {
    std::cout << "E2E " << r.args.value("what", std::string()) << " " << r.args.value("data", Json()).dump()
              << std::endl;
    r.reply.ok(nullptr);
  } else if (r.name == "test_stream") {
    // From a worker thread of the runtime, like the agent events.
    auto channel = r.open_channel(r.args.value("onMessage", Json()));
    if (!channel) {
      r.reply.fail("invalid args `onMessage` for command `test_stream`: not a channel");
      return true;
    }
    const int count = r.args.value("count", 0);
    asio::post(r.app->runtime().io(), [channel = *channel, count, reply = r.reply] {
      for (int i = 0; i < count; ++i) channel->send(i);
      reply.ok(count);
    });
  } else if (r.name == "test_blob") {
    const auto bytes = r.args.value("bytes", std::size_t{0});
    r.app->runtime().blocking_pool().submit([bytes, reply = r.reply] { reply.ok(std::string(bytes, 'x')); });
  } else if (r.name == "test_blob_direct") {
    // The same bytes as `test_blob`, made the same way, but handed to the page
    // by one script call with the text as its argument (the benchmark's floor).
    const auto bytes = r.args.value("bytes", std::size_t{0});
    shell::App* app = r.app;
    r.app->runtime().blocking_pool().submit([bytes, app, view = r.view, reply = r.reply] {
      app->backend().post([app, view, text = std::string(bytes, 'x'), reply]() mutable {
        shell::gtk::call_page_function(app->backend(), view, "window.__benchTake(s);", std::move(text));
        reply.ok(nullptr);
      });
    });
  } else if (r.name == "test_quit") {
    r.reply.ok(nullptr);
    r.app->request_exit(0);
  } else {
    return false;
  }
  return true;
}

}  // namespace vexlor::testing
