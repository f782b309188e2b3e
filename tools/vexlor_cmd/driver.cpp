#include "driver.hpp"

#include "core/json_depth.hpp"
#include "agent_run/registry.hpp"

#include <chrono>
#include <thread>
#include <utility>

namespace vexlor::tools {

void PrintingBackend::print(const Json& line) {
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

void PrintingBackend::deliver(shell::WebViewId /*view*/, std::string batch) {
  const Json messages = Json::parse(batch, nullptr, false);
  if (!messages.is_array()) return;
  for (const auto& message : messages) print(message);
}

void Session::post_line(std::string line) {
  backend_.post([this, line = std::move(line)] { dispatch(line); });
}

void Session::post_end_of_input() {
  backend_.post([this] {
    input_ended_ = true;
    finish_when_done();
  });
}

void Session::dispatch(const std::string& line) {
  const Json parsed = parse_untrusted_json<Json>(line);
  const Json id = parsed.is_object() && parsed.contains("id") ? parsed["id"] : Json(nullptr);
  const auto views = app_.messenger().views_labelled("main");
  if (views.empty()) {
    backend_.print(Json{{"id", id}, {"err", "the main window is gone"}});
    return;
  }
  const shell::WebViewId view = views.front();
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    app_.messenger().reply_sink(view, id)(fail(AppError::other("invalid request: expected {\"id\",\"cmd\",\"args\"}")));
    return;
  }

  shell::CommandRequest request;
  request.app = &app_;
  request.name = parsed["cmd"].get<std::string>();
  request.args = parsed.contains("args") ? parsed["args"] : Json::object();
  // The driver speaks as the main window's own page, so facility commands
  // meet the same access check as in the app.
  request.window_label = "main";
  request.view = view;
  request.local_origin = true;
  // Channels are named by the request: {"__channel__":"name"}.
  request.open_channel = [messenger = &app_.messenger(), view](const Json& value) -> std::optional<ChannelPtr> {
    if (!value.is_object() || value.size() != 1 || !value.contains("__channel__")) return std::nullopt;
    const Json& name = value["__channel__"];
    if (!name.is_string() && !name.is_number_integer()) return std::nullopt;
    return messenger->channel(view, name);
  };
  ++pending_;
  request.reply = shell::ReplyHandle(
      request.name, [this, sink = app_.messenger().reply_sink(view, id)](Result<Json> result) {
        sink(std::move(result));
        // Counted off on the loop, behind the reply's own delivery, which
        // the sink has queued already: the last reply is written before the
        // session ends.
        backend_.post([this] {
          --pending_;
          finish_when_done();
        });
      });
  app_.dispatch(std::move(request));
}

bool Session::runs_live() const {
  const auto runs = app_.states().get<agent_run::AgentRuns>();
  if (runs == nullptr) return false;
  auto map = runs->runs->lock();
  return map && !(*map)->empty();
}

void Session::finish_when_done(bool confirmed) {
  if (!input_ended_ || pending_ != 0) return;
  if (runs_live()) {
    // Agent runs end on their own, their last event being "exit": look again shortly.
    std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      backend_.post([this] { finish_when_done(); });
    }).detach();
    return;
  }
  // Once more from the back of the loop's queue, so that what was sent
  // before this check (a run's last events) is written first.
  if (!confirmed) {
    backend_.post([this] { finish_when_done(true); });
    return;
  }
  app_.request_exit(0);
}

}  // namespace vexlor::tools
