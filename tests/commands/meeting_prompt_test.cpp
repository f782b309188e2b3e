/*
 * Exercises the meeting prompt functions against a fake shell and checks the returned errors, the
 * shell's log and the state left behind. The prompt tests each build a state and a shell, set the
 * windows and failures they need, then call the functions under test. Closing the prompt goes
 * through the shell's queue, so a test must call run_queued before it can expect the window to be
 * gone. The last test covers the system audio functions instead, with a channel that counts what
 * it is sent.
 */
#include "lib/meeting_prompt/meeting_prompt.hpp"
#include "lib/system_audio/system_audio.hpp"

#include "commands/fake_shell.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexlor::meeting_prompt {
namespace {

using testing::FakeShell;

TEST(MeetingPrompt, StateStartsEmptyAndReadyFailsWithoutTheWindow) {
  MeetingPromptState state;
  FakeShell host;
  EXPECT_EQ(current_meeting_prompt(state), std::nullopt);
  EXPECT_EQ(show_meeting_prompt(host).error().display(), "the meeting prompt window is gone");

  host.windows.insert("meeting-prompt");
  EXPECT_TRUE(show_meeting_prompt(host));
  // The failing table maps an operation's name to a reason, and that reason becomes the tail of
  // the displayed error.
  host.failing["show"] = "no display";
  EXPECT_EQ(show_meeting_prompt(host).error().display(), "failed to show the meeting prompt: no display");
}

TEST(MeetingPrompt, AcceptShowsFocusesNotifiesMainThenClosesThePrompt) {
  MeetingPromptState state;
  (**state.fields.lock()).meeting = DetectedMeeting{42, "Meet", "com.example.meet", MeetingKind::Browser};
  FakeShell host;
  host.windows = {"main", "meeting-prompt"};

  ASSERT_TRUE(accept_meeting_prompt(state, host, {"", "p1"}));
  // The log fixes the order: the main window is brought back, shown and focused before it is told
  // of the acceptance.
  EXPECT_EQ(host.log, (std::vector<std::string>{"unminimize main", "show main", "focus main",
                                                 R"(emit meeting-prompt:accepted {"workspaceId":"","projectId":"p1"} main)"}));
  EXPECT_EQ((**state.fields.lock()).dismissed_session, 42u);
  EXPECT_TRUE(host.windows.contains("meeting-prompt"));  // closed later, from the main thread's queue
  host.run_queued();
  EXPECT_FALSE(host.windows.contains("meeting-prompt"));
  // Accepting marks session 42 as dismissed but does not clear the meeting, so it can still be
  // read after the prompt has closed.
  EXPECT_EQ(current_meeting_prompt(state)->to_json().dump(),
            R"({"sessionId":42,"appName":"Meet","bundleId":"com.example.meet","kind":"browser"})");
}

TEST(MeetingPrompt, AcceptFailuresRecordTheSessionAndLeaveThePromptOpen) {
  struct Case {
    bool main_exists;
    const char* failing_op;
    const char* text;
  };
  const Case cases[] = {
      {false, "", "the main window is gone"},
      {true, "focus", "failed to focus the main window: denied"},
      {true, "show", "failed to focus the main window: denied"},
      {true, "emit meeting-prompt:accepted {\"workspaceId\":\"w\",\"projectId\":\"p\"}",
       "failed to notify the main window: denied"},
  };
  // Each case stops accept at a different step. A failure to show and a failure to focus give the
  // same text, so that text alone does not tell which of the two went wrong.
  for (const auto& c : cases) {
    MeetingPromptState state;
    FakeShell host;
    host.windows = {"meeting-prompt"};
    if (c.main_exists) host.windows.insert("main");
    host.failing[c.failing_op] = "denied";
    (**state.fields.lock()).dismissed_session = 7;
    EXPECT_EQ(accept_meeting_prompt(state, host, {"w", "p"}).error().display(), c.text);
    // The value 7 set beforehand is overwritten with the session of the held meeting, here none,
    // which proves that the session is recorded even when a later or earlier step fails.
    EXPECT_EQ((**state.fields.lock()).dismissed_session, std::nullopt);  // no meeting held
    EXPECT_TRUE(host.queued.empty()) << c.text;
  }
}

// Restoring a minimised window is a best effort: its failure must not stop the steps after it or
// turn the result into an error.
TEST(MeetingPrompt, AFailedUnminimiseIsIgnored) {
  MeetingPromptState state;
  FakeShell host;
  host.windows = {"main"};
  host.failing["unminimize"] = "nope";
  EXPECT_TRUE(accept_meeting_prompt(state, host, {"w", "p"}));
}

TEST(MeetingPrompt, DismissAndDisableQueueTheCloseEnableDoesNot) {
  MeetingPromptState state;
  FakeShell host;
  dismiss_meeting_prompt(state, host);  // no prompt window: the queued close does nothing
  host.run_queued();
  EXPECT_TRUE(host.log.empty());

  host.windows = {"meeting-prompt"};
  // Enabling only sets the flag, while disabling also queues the close of a prompt that may be
  // open.
  set_meeting_prompt_enabled(state, host, true);
  EXPECT_TRUE(host.queued.empty());
  EXPECT_TRUE((**state.fields.lock()).enabled);
  set_meeting_prompt_enabled(state, host, false);
  EXPECT_FALSE((**state.fields.lock()).enabled);
  host.run_queued();
  EXPECT_FALSE(host.windows.contains("meeting-prompt"));

  host.queue_fails = true;
  ::testing::internal::CaptureStderr();
  // When the close cannot be queued, the failure shows up on stderr.
  dismiss_meeting_prompt(state, host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "meeting prompt: failed to schedule the window close: event loop closed\n");
}

TEST(MeetingPrompt, APoisonedStateIsReportedAndSkipped) {
  MeetingPromptState state;
  try {
    // The guard is still alive when the exception unwinds the block, and that is what poisons the
    // lock.
    auto guard = state.fields.lock();
    (**guard).meeting = DetectedMeeting{1, "a", "b", MeetingKind::App};
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state.fields.is_poisoned());
  FakeShell host;
  host.windows = {"main"};
  ::testing::internal::CaptureStderr();
  // A meeting was stored, yet the poisoned state reads as none. Accept still succeeds without the
  // state, and each of the two calls reports the poisoning once, hence two equal lines.
  EXPECT_EQ(current_meeting_prompt(state), std::nullopt);
  EXPECT_TRUE(accept_meeting_prompt(state, host, {"w", "p"}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
                     "meeting prompt state lock was poisoned: poisoned lock: another task failed inside\n"
                     "meeting prompt state lock was poisoned: poisoned lock: another task failed inside\n");
}

TEST(SystemAudio, UnsupportedAndSendsNothing) {
  struct Counting : Channel {
    int sent = 0;
    bool send(const nlohmann::ordered_json&) override { return ++sent > 0; }
  };
  system_audio::SystemAudioState state;
  auto channel = std::make_shared<Counting>();
  EXPECT_FALSE(system_audio::system_audio_supported());
  EXPECT_EQ(system_audio::start_system_audio(state, channel).error().display(),
            "native system audio capture is only implemented on macOS");
  EXPECT_EQ(channel->sent, 0);
  // A count of one shows that the refused start kept no share of the channel.
  EXPECT_EQ(channel.use_count(), 1);
  EXPECT_TRUE(system_audio::stop_system_audio(state));
}

}  // namespace
}  // namespace vexlor::meeting_prompt
