#pragma once
// Messages from the native half to pages: replies, events and channel
// messages. Any thread may queue one; they are handed to the pages on the main
// loop, in queue order, batched per web view. Messages for a web view that has
// gone are dropped.

#include "core/channel.hpp"
#include "shell/backend.hpp"
#include "shell/command.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlor::shell {

// JSON text of `value`, as `dump` writes it but several times faster on long
// strings; invalid UTF-8 becomes U+FFFD.
std::string to_json_text(const Json& value);

class Messenger : public std::enable_shared_from_this<Messenger> {
 public:
  explicit Messenger(Backend& backend) : backend_(&backend) {}

  // Web views come and go on the main thread.
  void add_view(WebViewId view, std::string label);
  void remove_view(WebViewId view);
  [[nodiscard]] bool is_live(WebViewId view) const;
  [[nodiscard]] std::string label_of(WebViewId view) const;
  [[nodiscard]] std::vector<WebViewId> views_labelled(std::string_view label) const;
  [[nodiscard]] std::vector<WebViewId> all_views() const;

  // Queues one serialized message for `view`; false when the view is gone.
  bool queue(WebViewId view, std::string message);

  // {"id":N,"ok":value} / {"id":N,"err":"text"}
  ReplySink reply_sink(WebViewId view, Json id);
  // {"event":name,"payload":value} to every view with `label`; false when none.
  bool emit_to(std::string_view label, std::string_view event, const Json& payload);
  void emit_all(std::string_view event, const Json& payload);
  // A channel to a page: {"channel":id,"message":value}.
  ChannelPtr channel(WebViewId view, Json id);

  // A page's own listener of an application event: every event of that name
  // that reaches the page is also sent on `handler` as {"event","payload","id"}.
  // Answers the listener's id; listeners go with their web view.
  std::uint64_t listen(WebViewId view, std::string event, ChannelPtr handler);
  // False when the page has no listener with that id.
  bool unlisten(WebViewId view, std::uint64_t id);

  // After this nothing more is delivered (the backend is going away).
  void close();

 private:
  void drain();
  void notify_listeners(const std::vector<WebViewId>& views, std::string_view event, const Json& payload);

  struct Listener {
    std::uint64_t id;
    WebViewId view;
    std::string event;
    ChannelPtr handler;
  };

  mutable std::mutex mutex_;
  Backend* backend_;
  std::unordered_map<WebViewId, std::string> labels_;
  struct Outgoing {
    WebViewId view;
    std::string message;
    // The reply text of an {"id":N,"okText":true} message.
    std::optional<std::string> text;
  };
  bool queue_outgoing(Outgoing outgoing);
  [[nodiscard]] bool takes_text_arguments() const;

  std::vector<Outgoing> pending_;
  bool scheduled_ = false;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace vexlor::shell
