/*
 * Runs posted tasks one at a time on the thread that calls run, and answers window and tray calls
 * from an in-memory map and a few switches that force failures. Changes of focus, closing and page
 * messages go back to the attached host, so attach has to come before any call that reaches it.
 * mutex_ guards the task queue, the exit code and the recorded lists; windows, tray and the
 * switches are used without it and belong to the loop's thread.
 */
#include "shell/headless/backend.hpp"

#include <algorithm>

namespace vexlor::shell::headless {

void HeadlessBackend::record(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

std::vector<std::string> HeadlessBackend::log_snapshot() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::pair<WebViewId, std::string>> HeadlessBackend::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

// Queues the start-up task behind anything posted earlier, then runs tasks in order. The exit code
// is checked before each task, so tasks still queued after a quit do not run.
int HeadlessBackend::run() {
  post([this] {
    if (host_ != nullptr) host_->on_ready();
    bool quitting = false;
    {
      // on_ready may already have called quit, in which case after_ready is skipped. The lock
      // covers only this read, because the hook itself may post or quit.
      std::lock_guard lock(mutex_);
      quitting = exit_code_.has_value();
    }
    if (after_ready && !quitting) after_ready(*this);
  });
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::unique_lock lock(mutex_);
  while (!exit_code_) {
    if (queue_.empty()) {
      // Sleeps until a task or an exit code arrives; false means the deadline passed with neither.
      if (!wake_.wait_until(lock, deadline, [this] { return !queue_.empty() || exit_code_; })) {
        // Written straight to log_, since record would lock mutex_ a second time.
        log_.push_back("loop timed out");
        return -1;
      }
      continue;
    }
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // The task runs unlocked: it may call post, quit or record, and each takes this non-recursive
    // mutex.
    lock.unlock();
    fn();
    // Destroys what the task captured while the lock is still released, so a destructor that calls
    // back in cannot deadlock.
    fn = nullptr;
    lock.lock();
  }
  return *exit_code_;
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(mutex_);
  ++quit_calls;
  log_.push_back("quit " + std::to_string(code));
  // The first code wins: quit(0) and then quit(3) make run return 0, with quit_calls at 2 and both
  // calls logged.
  if (!exit_code_) exit_code_ = code;
  wake_.notify_all();
}

void HeadlessBackend::post(std::move_only_function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_.notify_all();
}

// The pointer stays valid until that window is erased, because std::map does not move its nodes
// when others come or go.
WindowState* HeadlessBackend::find(const std::string& label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

Result<WebViewId> HeadlessBackend::create_window(const config::WindowSettings& settings, const WebViewPage& page,
                                                 const std::optional<config::Icon>& /*icon*/) {
  // Recorded ahead of the checks, so a refused attempt shows in the log as well.
  record("create_window " + settings.label + " " + page.url);
  if (fail_window) return fail(AppError::other("cannot create window " + settings.label));
  if (windows.contains(settings.label)) return fail(AppError::other("a window labelled " + settings.label + " exists"));
  WindowState w{next_view_++, settings, page, settings.visible, false, false, settings.maximized};
  windows[settings.label] = w;
  // The host hears of the focus before the caller has the new view id. A window created hidden
  // does not take the focus.
  if (settings.focus && settings.visible) set_focus(settings.label, true);
  return w.view;
}

bool HeadlessBackend::has_window(const std::string& label) const { return windows.contains(label); }

Status HeadlessBackend::show_window(const std::string& label) {
  record("show " + label);
  auto* w = find(label);
  if (w == nullptr) return fail(AppError::other("window not found"));
  w->visible = true;
  return ok();
}

Status HeadlessBackend::hide_window(const std::string& label) {
  record("hide " + label);
  auto* w = find(label);
  if (w == nullptr) return fail(AppError::other("window not found"));
  if (fail_hide) return fail(AppError::other("the window system refused"));
  w->visible = false;
  w->focused = false;
  return ok();
}

Status HeadlessBackend::unminimize_window(const std::string& label) {
  record("unminimize " + label);
  auto* w = find(label);
  if (w == nullptr) return fail(AppError::other("window not found"));
  w->minimized = false;
  return ok();
}

Status HeadlessBackend::focus_window(const std::string& label) {
  record("focus " + label);
  if (find(label) == nullptr) return fail(AppError::other("window not found"));
  set_focus(label, true);
  return ok();
}

// Does nothing when the state already matches. With "main" focused, focusing "call-1" first
// reports "main" as false and then "call-1" as true.
void HeadlessBackend::set_focus(const std::string& label, bool focused) {
  auto* w = find(label);
  if (w == nullptr || w->focused == focused) return;
  if (focused) {
    // One window has the focus at a time.
    for (auto& [other, state] : windows) {
      if (other != label && state.focused) set_focus(other, false);
    }
  }
  w->focused = focused;
  host_->on_focus_changed(label, focused);
}

Result<bool> HeadlessBackend::is_focused(const std::string& label) const {
  const auto it = windows.find(label);
  if (it == windows.end()) return fail(AppError::other("window not found"));
  return it->second.focused;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::vector<std::pair<WebViewId, std::string>> by_view;
  for (const auto& [label, w] : windows) by_view.emplace_back(w.view, label);
  // The map iterates by label; sorting by view id restores the order of creation, as ids only
  // grow.
  std::sort(by_view.begin(), by_view.end());
  std::vector<std::string> labels;
  for (auto& entry : by_view) labels.push_back(std::move(entry.second));
  return labels;
}

void HeadlessBackend::deliver(WebViewId view, std::string batch) { deliver_with_texts(view, std::move(batch), {}); }

// Both lists grow under one lock, so entry i of one belongs to entry i of the other; deliver
// passes an empty list to keep them in step.
void HeadlessBackend::deliver_with_texts(WebViewId view, std::string batch, std::vector<std::string> texts) {
  std::lock_guard lock(mutex_);
  deliveries_.emplace_back(view, std::move(batch));
  delivered_texts_.push_back(std::move(texts));
}

std::vector<std::vector<std::string>> HeadlessBackend::delivered_texts() const {
  std::lock_guard lock(mutex_);
  return delivered_texts_;
}

Status HeadlessBackend::create_tray(const TraySettings& tray_settings) {
  record("create_tray " + tray_settings.id);
  if (fail_tray) return fail(AppError::other("no notification area"));
  tray = tray_settings;
  return ok();
}

bool HeadlessBackend::has_tray(std::string_view id) const { return tray && tray->id == id; }

Status HeadlessBackend::set_tray_menu(std::string_view id, const Menu& menu) {
  record("set_tray_menu " + std::string(id));
  // A matching id also proves that tray holds a value, which the assignment below relies on.
  if (!has_tray(id)) return fail(AppError::other("tray not found"));
  tray->menu = menu;
  return ok();
}

Status HeadlessBackend::init_notifications(std::string_view /*app_name*/, std::string_view /*origin*/) {
  if (no_notifications) return fail(AppError::other("desktop notifications are not available"));
  return ok();
}

Status HeadlessBackend::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(title + ": " + body);
  return ok();
}

std::vector<std::string> HeadlessBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

void HeadlessBackend::user_closes(const std::string& label) {
  record("user closes " + label);
  if (!windows.contains(label)) return;
  // The host decides: false keeps the window open, true destroys it.
  if (host_->on_close_requested(label)) static_cast<void>(destroy_window(label));
}

Status HeadlessBackend::destroy_window(const std::string& label) {
  const auto it = windows.find(label);
  if (it == windows.end()) return fail(AppError::other("window not found"));
  // Copied before the erase, which ends the life of the entry. The host is told afterwards and no
  // longer finds the window.
  const WebViewId view = it->second.view;
  windows.erase(it);
  record("destroyed " + label);
  host_->on_window_destroyed(label, view);
  return ok();
}

void HeadlessBackend::page_sends(const std::string& label, std::string_view text, std::string uri) {
  auto* w = find(label);
  if (w == nullptr) return;
  // An empty uri stands for the page the window was created with; a test passes another to imitate
  // a message from elsewhere.
  host_->on_page_message(w->view, uri.empty() ? w->page.url : uri, text);
}

void HeadlessBackend::minimize(const std::string& label) {
  if (auto* w = find(label)) w->minimized = true;
}

}  // namespace vexlor::shell::headless
