/*
 * Decides whether a page may use notifications or capture devices. The page must belong to the
 * app's origin before its kind of request is considered, and anything unmatched is denied.
 */
#include "shell/permissions.hpp"

#include "shell/bridge.hpp"

#include <string_view>

namespace vexlor::shell {

PermissionKind capture_kind(bool audio, bool video, bool display) {
  // The most restricted kind wins: audio with video counts as camera, so it needs a call window.
  if (display) return PermissionKind::screen;
  if (video) return PermissionKind::camera;
  if (audio) return PermissionKind::microphone;
  return PermissionKind::other;
}

bool is_call_window(std::string_view window_label) {
  constexpr std::string_view prefix = "call-";
  // Something must follow the prefix: "call-1" matches, "call-" does not.
  return window_label.size() > prefix.size() && window_label.starts_with(prefix);
}

PermissionAnswer decide_permission(PermissionKind kind, std::string_view page_uri, std::string_view origin,
                                   bool notifications_ready, std::string_view window_label) {
  if (!is_app_page(page_uri, origin)) return PermissionAnswer::deny;
  switch (kind) {
    case PermissionKind::notifications:
      return notifications_ready ? PermissionAnswer::allow : PermissionAnswer::deny;
    case PermissionKind::microphone:
      return PermissionAnswer::allow;
    case PermissionKind::camera:
    case PermissionKind::screen:
      // A call shows the camera and shares screens; no other window does.
      return is_call_window(window_label) ? PermissionAnswer::allow : PermissionAnswer::deny;
    case PermissionKind::other:
      break;
  }
  return PermissionAnswer::deny;
}

// Only exactly "1" counts; null is tested first because a string_view cannot be built from it.
bool mock_capture_requested(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

}  // namespace vexlor::shell
