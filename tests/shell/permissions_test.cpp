/*
 * Exercises three decision functions without a window or web engine: capture_kind turns the audio,
 * video and display flags of a capture request into a PermissionKind, decide_permission answers
 * allow or deny for a kind, and mock_capture_requested reads a switch value. The third test chains
 * the first two, feeding the kind straight into the decision. Most checks run over tables whose
 * rows differ from an allowed case in one respect, so a failing row names the condition that
 * stopped being enforced.
 */
#include "shell/app.hpp"
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <string_view>

using namespace vexlor::shell;

namespace {

// The path and fragment after the host matter: the rows that allow this page would fail if the
// whole address had to equal kAppOrigin.
constexpr std::string_view kOwnPage = "vexlor-app://localhost/index.html#/meetings";

struct Case {
  const char* name;
  PermissionKind kind;
  std::string_view page;
  // Set to true in denied rows unless the flag is itself the reason for denial, and false in the
  // microphone row, which shows that the microphone does not depend on it.
  bool notifications_ready;
  PermissionAnswer expected;
};

}  // namespace

TEST(Permissions, OnlyTheMicrophoneAndNotificationsOfOwnPagesAreAllowed) {
  const Case cases[] = {
      {"own page, microphone", PermissionKind::microphone, kOwnPage, false, PermissionAnswer::allow},
      {"own page, camera", PermissionKind::camera, kOwnPage, true, PermissionAnswer::deny},
      {"own page, screen", PermissionKind::screen, kOwnPage, true, PermissionAnswer::deny},
      {"own page, anything else", PermissionKind::other, kOwnPage, true, PermissionAnswer::deny},
      {"other origin, microphone", PermissionKind::microphone, "https://example.com/", true, PermissionAnswer::deny},
      {"look-alike host, microphone", PermissionKind::microphone, "vexlor-app://localhost.evil.com/", true,
       PermissionAnswer::deny},
      {"other scheme on localhost, microphone", PermissionKind::microphone, "http://localhost/index.html", true,
       PermissionAnswer::deny},
      {"no page yet, microphone", PermissionKind::microphone, "", true, PermissionAnswer::deny},
      {"own page, notifications set up", PermissionKind::notifications, kOwnPage, true, PermissionAnswer::allow},
      {"own page, notifications not set up", PermissionKind::notifications, kOwnPage, false, PermissionAnswer::deny},
      {"other origin, notifications", PermissionKind::notifications, "https://example.com/", true,
       PermissionAnswer::deny},
  };
  for (const auto& c : cases) {
    // No window label is passed here, and in that form the camera and the screen are denied even
    // to the app's own page.
    EXPECT_EQ(decide_permission(c.kind, c.page, kAppOrigin, c.notifications_ready), c.expected) << c.name;
  }
}

TEST(Permissions, CallWindowsOfOwnPagesAlsoGetTheCameraAndTheScreen) {
  constexpr std::string_view kCallPage = "vexlor-app://localhost/index.html#/call/00000000-0000-4000-8000-0000000000d0";
  struct WindowCase {
    const char* name;
    PermissionKind kind;
    std::string_view page;
    // To count as a call window, the label must start with exactly "call-" and have something
    // after it: "call-abc" passes, so the rest need not be a UUID, while "call-", "Call-abc" and
    // "meeting-call-abc" are denied. The label alone is not enough, since a call window showing
    // another origin is denied too.
    std::string_view label;
    PermissionAnswer expected;
  };
  const WindowCase cases[] = {
      {"call window, camera", PermissionKind::camera, kCallPage, "call-00000000-0000-4000-8000-0000000000d0",
       PermissionAnswer::allow},
      {"call window, screen", PermissionKind::screen, kCallPage, "call-abc", PermissionAnswer::allow},
      {"call window, microphone", PermissionKind::microphone, kCallPage, "call-abc", PermissionAnswer::allow},
      {"call window, anything else", PermissionKind::other, kCallPage, "call-abc", PermissionAnswer::deny},
      {"call window navigated elsewhere, camera", PermissionKind::camera, "https://example.com/", "call-abc",
       PermissionAnswer::deny},
      {"call window, look-alike origin, screen", PermissionKind::screen, "vexlor-app://localhost.evil.com/", "call-abc",
       PermissionAnswer::deny},
      {"main window, camera", PermissionKind::camera, kOwnPage, "main", PermissionAnswer::deny},
      {"main window, screen", PermissionKind::screen, kOwnPage, "main", PermissionAnswer::deny},
      {"bare prefix, camera", PermissionKind::camera, kCallPage, "call-", PermissionAnswer::deny},
      {"prefix not at the start, camera", PermissionKind::camera, kCallPage, "meeting-call-abc", PermissionAnswer::deny},
      {"other case, camera", PermissionKind::camera, kCallPage, "Call-abc", PermissionAnswer::deny},
      {"no label, camera", PermissionKind::camera, kCallPage, "", PermissionAnswer::deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_permission(c.kind, c.page, kAppOrigin, true, c.label), c.expected) << c.name;
  }
}

TEST(Permissions, CaptureRequestsIncludingVideoOrTheScreenAreNotMicrophoneRequests) {
  struct Flags {
    bool audio, video, display;
    PermissionKind kind;
  };
  // Display outranks audio, and so does video: audio with display gives screen, and audio with
  // video gives camera. A mixed request is thus judged by its more sensitive part.
  const Flags cases[] = {
      {true, false, false, PermissionKind::microphone}, {false, true, false, PermissionKind::camera},
      {true, true, false, PermissionKind::camera},      {true, false, true, PermissionKind::screen},
      {false, false, true, PermissionKind::screen},     {false, false, false, PermissionKind::other},
  };
  for (const auto& c : cases) {
    // The three flags print as digits, so a failure for audio with display reads "101".
    EXPECT_EQ(capture_kind(c.audio, c.video, c.display), c.kind) << c.audio << c.video << c.display;
    // Whatever the flags, only a request for the microphone alone passes.
    EXPECT_EQ(decide_permission(capture_kind(c.audio, c.video, c.display), kOwnPage, kAppOrigin, true) ==
                  PermissionAnswer::allow,
              c.kind == PermissionKind::microphone);
  }
}

TEST(Permissions, MockCaptureDevicesOnlyWithTheSwitchSetToOne) {
  EXPECT_TRUE(mock_capture_requested("1"));
  // Only the exact text "1" counts: "1 " rules out trimming and "11" rules out a prefix match. The
  // cast gives the list a single element type, as nullptr beside string literals would not deduce.
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "true", "yes", "1 ", "11"}) {
    EXPECT_FALSE(mock_capture_requested(value)) << (value != nullptr ? value : "(unset)");
  }
}
