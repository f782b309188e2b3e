#pragma once
// Drives the running app like its pages do, from a thread of the test while
// the event loop runs: every step is posted to the loop, and a call waits for
// the reply its page receives.

#include "harness.hpp"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace vexlor::testing {

class PageDriver {
 public:
  PageDriver(HeadlessBackend& backend, App& app) : b_(backend), app_(app) {}

  // Runs `f` on the event loop and answers its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    b_.post([task] { (*task)(); });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      throw std::runtime_error("the event loop no longer runs");
    }
    return result.get();
  }

  shell::WebViewId view(const std::string& label) {
    return on_loop([&] { return b_.windows.at(label).view; });
  }

  // Sends the call without waiting; answers its id.
  int send(const std::string& label, const std::string& cmd, shell::Json args = shell::Json::object()) {
    const int id = next_id_++;
    const std::string text = shell::Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
    b_.post([&b = b_, label, text] { b.page_sends(label, text); });
    return id;
  }

  // The call `cmd` from the page of window `label`: {"ok": value} or
  // {"err": text}, as the page receives it.
  shell::Json call(const std::string& label, const std::string& cmd, shell::Json args = shell::Json::object()) {
    const auto v = view(label);
    const int id = send(label, cmd, std::move(args));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& m : page_messages(b_, v)) {
        if (m.contains("id") && m["id"] == id) {
          m.erase("id");
          return m;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no reply to " << cmd;
    return nullptr;
  }

  shell::Json ok(const std::string& label, const std::string& cmd, shell::Json args = shell::Json::object()) {
    auto reply = call(label, cmd, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply.value("ok", shell::Json());
  }

  std::string err(const std::string& label, const std::string& cmd, shell::Json args = shell::Json::object()) {
    auto reply = call(label, cmd, std::move(args));
    EXPECT_TRUE(reply.contains("err")) << cmd << ": " << reply.dump();
    return reply.value("err", std::string());
  }

  // Events and channel messages a window's page received so far (after
  // everything queued before this call was delivered).
  std::vector<shell::Json> received(const std::string& label) {
    const auto v = view(label);
    on_loop([] { return 0; });  // one more turn of the loop: pending batches are out
    on_loop([] { return 0; });
    std::vector<shell::Json> out;
    for (auto& m : page_messages(b_, v)) {
      if (!m.contains("id")) out.push_back(std::move(m));
    }
    return out;
  }

  // The events named `event` a window's page received so far.
  std::vector<shell::Json> received(const std::string& label, std::string_view event) {
    std::vector<shell::Json> out;
    for (auto& m : received(label)) {
      if (m.value("event", std::string()) == event) out.push_back(std::move(m));
    }
    return out;
  }

  // Waits until the app itself has asked its loop to stop. Work that follows
  // a reply on the loop (the restart after an update is installed) must come
  // first: the script's own quit, sent after the reply, could overtake it.
  void wait_for_exit_request() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : b_.log_snapshot()) {
        if (line.starts_with("quit ")) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the app did not ask to stop";
  }

  // Asks the app to end with 0 (does not wait: the loop stops).
  void quit() {
    b_.post([&app = app_] { app.request_exit(0); });
  }

 private:
  HeadlessBackend& b_;
  App& app_;
  int next_id_ = 1;
};

// Runs the app with `script` on a thread of its own; the script ends the app.
inline lib::RunOutcome run_driven(AppHarness& h, std::function<void(PageDriver&, HeadlessBackend&, App&)> script) {
  std::thread driver;
  h.backend->after_ready = [&](HeadlessBackend& b) {
    App& app = dynamic_cast<App&>(b.host());
    driver = std::thread([&b, &app, script] {
      PageDriver d(b, app);
      script(d, b, app);
      d.quit();
    });
  };
  auto outcome = lib::run_app(std::move(h.options));
  if (driver.joinable()) driver.join();
  return outcome;
}

}  // namespace vexlor::testing
