#pragma once
// The parts of vexlor-cmd: the line printer, the main-thread loop and the
// headless stand-in for the desktop shell's windows, tray and opener.

#include "lib/commands/command_table.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <variant>

namespace vexlor::tools {

using Json = nlohmann::ordered_json;

// Writes whole JSON lines, one writer at a time, flushed at once.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void print(const Json& line);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// One line of input: a request, or the reason it is none.
struct Request {
  Json id;
  std::string cmd;
  Json args;
};
struct BadLine {
  Json id;
  std::string error;
};
using InputLine = std::variant<Request, BadLine>;

InputLine parse_request_line(const std::string& line);

// The main thread: requests in input order, tasks queued for the main thread,
// and the count of replies still to come.
class MainLoop {
 public:
  void post_request(InputLine line);
  void post_task(std::function<void()> task);
  void end_of_input();
  void reply_pending();
  void reply_sent();

  // Runs until the input has ended, no reply is pending and nothing is queued.
  void run(const std::function<void(InputLine)>& on_request);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::variant<InputLine, std::function<void()>>> queue_;
  std::size_t pending_ = 0;
  bool input_ended_ = false;
};

// Sends one request through the table and prints its reply.
void dispatch_line(commands::CommandTable& table, Printer& printer, MainLoop& loop, InputLine input);

// Windows, tray and opener without a display: the configured main window
// exists (hidden) from the start; events are printed; files are opened with
// the desktop's launcher `xdg-open` found on PATH.
class HeadlessShell : public commands::ShellServices {
 public:
  HeadlessShell(Printer& printer, MainLoop& loop) : printer_(printer), loop_(loop) {}

  bool window_exists(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  Status run_on_main_thread(std::function<void()> task) override;
  Status set_tray_labels(const commands::TrayLabels& labels) override;
  Status open_path(const std::filesystem::path& file) override;

 private:
  Status existing(std::string_view label);

  Printer& printer_;
  MainLoop& loop_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> windows_{"main"};
  commands::TrayLabels tray_;
};

}  // namespace vexlor::tools
