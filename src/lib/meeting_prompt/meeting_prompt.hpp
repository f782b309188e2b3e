#pragma once
// The meeting prompt: a small window labelled "meeting-prompt" that offers to
// record notes of a meeting going on on the machine, and the state behind it.
// This system has no meeting detector, so nothing ever places a meeting in the
// state or opens the window; the commands still behave fully.

#include "core/app_error.hpp"
#include "core/poison_lock.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::meeting_prompt {

inline constexpr std::string_view kPromptWindow = "meeting-prompt";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAcceptedEvent = "meeting-prompt:accepted";

enum class MeetingKind { App, Browser };

struct DetectedMeeting {
  std::uint64_t session_id = 0;
  std::string app_name;
  std::string bundle_id;
  MeetingKind kind = MeetingKind::App;

  [[nodiscard]] nlohmann::ordered_json to_json() const;
  friend bool operator==(const DetectedMeeting&, const DetectedMeeting&) = default;
};

// Payload of "meeting-prompt:accepted".
struct MeetingTarget {
  std::string workspace_id;
  std::string project_id;

  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

struct MeetingPromptFields {
  bool enabled = false;
  std::optional<DetectedMeeting> meeting;
  std::optional<std::uint64_t> dismissed_session;
};

struct MeetingPromptState {
  PoisonLock<MeetingPromptFields> fields;
};

// What the meeting prompt needs of the desktop shell. Window operations answer
// an error whose display text describes the failure.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool window_exists(std::string_view label) = 0;
  // Show, un-minimise and focus the window; each fails when the window is gone.
  virtual Status show_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status close_window(std::string_view label) = 0;
  // Emits an application event to the window labelled `label`.
  virtual Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Queues `task` to run later on the main thread.
  virtual Status run_on_main_thread(std::function<void()> task) = 0;
};

// The commands' bodies; all run on the main thread.
std::optional<DetectedMeeting> current_meeting_prompt(MeetingPromptState& state);
Status show_meeting_prompt(WindowHost& host);
Status accept_meeting_prompt(MeetingPromptState& state, WindowHost& host, MeetingTarget target);
void dismiss_meeting_prompt(MeetingPromptState& state, WindowHost& host);
void set_meeting_prompt_enabled(MeetingPromptState& state, WindowHost& host, bool enabled);

// Closes the prompt window when it exists; queued by accept, dismiss and disabling.
void close_meeting_prompt_window(WindowHost& host);

}  // namespace vexlor::meeting_prompt
