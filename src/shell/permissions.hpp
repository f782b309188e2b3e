#pragma once
// What the web view may use when a page asks: desktop notifications and the
// microphone, for the app's own pages only; the camera and screen capture
// besides for the app's own pages in call windows (labels "call-{channelId}").
// Everything else is refused whoever asks.

#include <string_view>

namespace vexlor::shell {

enum class PermissionKind {
  notifications,
  microphone,  // audio capture alone
  camera,      // any request that includes video capture
  screen,      // display capture
  other,
};

enum class PermissionAnswer { allow, deny };

// The kind of a capture request from its three device flags: a request that
// includes a screen or a camera counts as that, whatever else it asks for.
PermissionKind capture_kind(bool audio, bool video, bool display);

// The answer to `kind` asked by the page at `page_uri` of the window labelled
// `window_label`, whose pages belong to `origin` ("vexlor-app://localhost");
// notifications are granted only once they are set up (`notifications_ready`).
PermissionAnswer decide_permission(PermissionKind kind, std::string_view page_uri, std::string_view origin,
                                   bool notifications_ready, std::string_view window_label = {});

// Whether a window label names a call window: "call-" followed by the channel.
bool is_call_window(std::string_view window_label);

// The environment switch that replaces real microphones and cameras with the
// web view's generated test devices: on only for exactly "1".
inline constexpr const char* kMockCaptureEnv = "VEXLOR_TEST_MOCK_CAPTURE";
bool mock_capture_requested(const char* value);

}  // namespace vexlor::shell
