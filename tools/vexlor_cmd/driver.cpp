#include "driver.hpp"

#include "lib/commands/launcher.hpp"

#include <utility>

namespace vexlor::tools {

namespace {

// Channel messages as lines of their own, named as the request named them.
class PrintedChannel : public Channel {
 public:
  PrintedChannel(Printer& printer, Json name) : printer_(printer), name_(std::move(name)) {}
  bool send(const Json& message) override {
    printer_.print(Json{{"channel", name_}, {"message", message}});
    return true;
  }

 private:
  Printer& printer_;
  Json name_;
};

}  // namespace

void Printer::print(const Json& line) {
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

InputLine parse_request_line(const std::string& line) {
  Json parsed = Json::parse(line, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return BadLine{nullptr, "invalid request: not a JSON object"};
  }
  Json id = parsed.contains("id") ? parsed["id"] : Json(nullptr);
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return BadLine{std::move(id), "invalid request: no command name"};
  Json args = parsed.contains("args") ? parsed["args"] : Json::object();
  return Request{std::move(id), cmd->get<std::string>(), std::move(args)};
}

void MainLoop::post_request(InputLine line) {
  std::lock_guard lock(mutex_);
  queue_.emplace_back(std::move(line));
  wake_.notify_one();
}

void MainLoop::post_task(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.emplace_back(std::move(task));
  wake_.notify_one();
}

void MainLoop::end_of_input() {
  std::lock_guard lock(mutex_);
  input_ended_ = true;
  wake_.notify_one();
}

void MainLoop::reply_pending() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void MainLoop::reply_sent() {
  std::lock_guard lock(mutex_);
  --pending_;
  wake_.notify_one();
}

void MainLoop::run(const std::function<void(InputLine)>& on_request) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return !queue_.empty() || (input_ended_ && pending_ == 0); });
    if (queue_.empty()) return;
    auto item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (auto* input = std::get_if<InputLine>(&item)) {
      on_request(std::move(*input));
    } else {
      std::get<std::function<void()>>(item)();
    }
    lock.lock();
  }
}

void dispatch_line(commands::CommandTable& table, Printer& printer, MainLoop& loop, InputLine input) {
  if (auto* bad = std::get_if<BadLine>(&input)) {
    printer.print(Json{{"id", bad->id}, {"err", bad->error}});
    return;
  }
  auto& request = std::get<Request>(input);
  loop.reply_pending();
  commands::CommandRequest command;
  command.name = request.cmd;
  command.args = std::move(request.args);
  command.channels = [&printer](const Json& id) -> ChannelPtr { return std::make_shared<PrintedChannel>(printer, id); };
  command.reply = commands::ReplyHandle([&printer, &loop, id = request.id](std::expected<Json, std::string> reply) {
    if (reply) {
      printer.print(Json{{"id", id}, {"ok", std::move(*reply)}});
    } else {
      printer.print(Json{{"id", id}, {"err", std::move(reply.error())}});
    }
    loop.reply_sent();
  });
  if (!table.handle_invoke(command)) command.reply.err(commands::not_found_text(command.name));
}

Status HeadlessShell::existing(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(label)) return fail(AppError::other("window not found: " + std::string(label)));
  return ok();
}

bool HeadlessShell::window_exists(std::string_view label) { return existing(label).has_value(); }
Status HeadlessShell::show_window(std::string_view label) { return existing(label); }
Status HeadlessShell::unminimize_window(std::string_view label) { return existing(label); }
Status HeadlessShell::focus_window(std::string_view label) { return existing(label); }

Status HeadlessShell::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return fail(AppError::other("window not found: " + std::string(label)));
  windows_.erase(found);
  return ok();
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (auto found = existing(label); !found) return found;
  printer_.print(Json{{"event", event}, {"payload", payload}});
  return ok();
}

Status HeadlessShell::run_on_main_thread(std::function<void()> task) {
  loop_.post_task(std::move(task));
  return ok();
}

Status HeadlessShell::set_tray_labels(const commands::TrayLabels& labels) {
  std::lock_guard lock(mutex_);
  tray_ = labels;
  return ok();
}

Status HeadlessShell::open_path(const std::filesystem::path& file) { return commands::open_with_default_app(file); }

}  // namespace vexlor::tools
