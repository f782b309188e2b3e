/*
 * Keeps the answer to a detected meeting's prompt and drives the two windows involved. Accepting
 * or dismissing first records the session under the state's lock, then works on windows through
 * the host with the lock released. Closing the prompt is queued on the main thread, and a failure
 * there is only logged, so it does not change the caller's result.
 */
#include "lib/meeting_prompt/meeting_prompt.hpp"

#include <cstdio>
#include <utility>

namespace vexlor::meeting_prompt {

namespace {

// Runs `step` on the state under its lock; a poisoned lock is reported on
// standard error and the step is skipped, so the caller carries on without it.
template <class Step>
void with_state(MeetingPromptState& state, Step&& step) {
  // The guard lives until the step returns, so steps should stay short and leave window calls to
  // the caller.
  auto guard = state.fields.lock();
  if (!guard) {
    std::fprintf(stderr, "meeting prompt state lock was poisoned: poisoned lock: another task failed inside\n");
    return;
  }
  std::forward<Step>(step)(**guard);
}

// Remembers the session of the current meeting as answered. With no meeting the field is emptied,
// which also drops an earlier session.
void record_answered_session(MeetingPromptState& state) {
  with_state(state, [](MeetingPromptFields& f) {
    f.dismissed_session = f.meeting ? std::optional(f.meeting->session_id) : std::nullopt;
  });
}

// The queued task holds `host` by reference, so the host must still exist when the main thread
// runs it.
void schedule_close(WindowHost& host) {
  auto queued = host.run_on_main_thread([&host] { close_meeting_prompt_window(host); });
  if (!queued) {
    std::fprintf(stderr, "meeting prompt: failed to schedule the window close: %s\n",
                 queued.error().display().c_str());
  }
}

}  // namespace

nlohmann::ordered_json DetectedMeeting::to_json() const {
  return {{"sessionId", session_id},
          {"appName", app_name},
          {"bundleId", bundle_id},
          {"kind", kind == MeetingKind::App ? "app" : "browser"}};
}

nlohmann::ordered_json MeetingTarget::to_json() const {
  return {{"workspaceId", workspace_id}, {"projectId", project_id}};
}

// Answers a copy, usable after the lock is released. It is empty both when there is no meeting and
// when the lock is poisoned.
std::optional<DetectedMeeting> current_meeting_prompt(MeetingPromptState& state) {
  std::optional<DetectedMeeting> meeting;
  with_state(state, [&](MeetingPromptFields& f) { meeting = f.meeting; });
  return meeting;
}

Status show_meeting_prompt(WindowHost& host) {
  if (!host.window_exists(kPromptWindow)) return fail(AppError::other("the meeting prompt window is gone"));
  if (auto shown = host.show_window(kPromptWindow); !shown) {
    return fail(AppError::other("failed to show the meeting prompt: " + shown.error().display()));
  }
  return ok();
}

// The session is recorded before any window is touched, so it counts as answered even if a later
// step fails. The prompt is closed last: when the main window is gone, cannot be focused or does
// not get the event, the caller gets an error and no close is queued.
Status accept_meeting_prompt(MeetingPromptState& state, WindowHost& host, MeetingTarget target) {
  record_answered_session(state);
  if (!host.window_exists(kMainWindow)) return fail(AppError::other("the main window is gone"));
  (void)host.unminimize_window(kMainWindow);
  Status shown = host.show_window(kMainWindow);
  // Focus is tried only once the window is shown; `shown` keeps whichever error came first, and
  // both share one message.
  if (shown) shown = host.focus_window(kMainWindow);
  if (!shown) return fail(AppError::other("failed to focus the main window: " + shown.error().display()));
  if (auto sent = host.emit_to(kMainWindow, kAcceptedEvent, target.to_json()); !sent) {
    return fail(AppError::other("failed to notify the main window: " + sent.error().display()));
  }
  schedule_close(host);
  return ok();
}

void dismiss_meeting_prompt(MeetingPromptState& state, WindowHost& host) {
  record_answered_session(state);
  schedule_close(host);
}

// Switching off also closes an open prompt; switching on touches no window. The stored meeting and
// answered session stay as they are.
void set_meeting_prompt_enabled(MeetingPromptState& state, WindowHost& host, bool enabled) {
  with_state(state, [&](MeetingPromptFields& f) { f.enabled = enabled; });
  if (!enabled) schedule_close(host);
}

// A missing window counts as already closed, so a close queued twice does no harm.
void close_meeting_prompt_window(WindowHost& host) {
  if (!host.window_exists(kPromptWindow)) return;
  if (auto closed = host.close_window(kPromptWindow); !closed) {
    std::fprintf(stderr, "meeting prompt: failed to close the window: %s\n", closed.error().display().c_str());
  }
}

}  // namespace vexlor::meeting_prompt
