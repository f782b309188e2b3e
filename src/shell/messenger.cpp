/*
 * Serializes replies, events and channel messages to JSON text and hands them to the backend in
 * batches. Whatever the source, a message ends up in pending_; the first one to arrive posts a
 * single drain to the backend's loop, and drain groups the waiting messages by web view and
 * delivers them. mutex_ guards the views, listeners, pending messages and backend pointer, and is
 * released before calls to post, deliver or a channel. A Messenger must be owned by a shared_ptr,
 * because the posted drain holds a strong reference while reply sinks and channels hold weak ones.
 */
#include "shell/messenger.hpp"

#include "config/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vexlor::shell {

namespace {

// Alternates between copying a run that needs no change and handling the one character or sequence
// that stopped it.
void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain ASCII are copied at once.
    std::size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when valid UTF-8, else U+FFFD.
    const std::size_t len = config::utf8_sequence_length(s, i);
    if (len == 0) {
      out += config::kReplacementChar;
      // Skips only one byte, so the scan resumes at the next one and each rejected byte gets its
      // own replacement character.
      ++i;
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  out.push_back('"');
}

// Walks arrays and objects recursively so that nested strings and keys also go through
// append_string; numbers, booleans and null are left to the library's dump.
void append_json(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, k);
        out.push_back(':');
        append_json(out, e);
      }
      out.push_back('}');
      break;
    }
    default: out += v.dump(); break;
  }
}

// Reply texts from this length on may travel as arguments of their own.
constexpr std::size_t kTextArgumentMin = 64 * 1024;

// Valid UTF-8 without NUL: what a text argument may hold unchanged.
bool is_plain_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes without NUL at a time.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy reads the word without needing s to be aligned.
      std::memcpy(&word, s.data() + i, 8);
      constexpr std::uint64_t kLow = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
      // The first test is nonzero exactly when some byte is zero: 0x00 minus 1 borrows and sets
      // the high bit, while 0x41 gives 0x40 and leaves it clear. The second finds bytes from 0x80
      // up. If either hits, the bytes are examined singly below.
      if (((word - kLow) & ~word & kHigh) == 0 && (word & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = config::utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string dump(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// Wraps each value in an envelope whose start is built once: for id 7, {"channel":7,"message":
// comes first and send adds the value and the closing brace. The weak pointer avoids an ownership
// cycle when the messenger keeps such a channel as a listener's handler.
class PageChannel final : public Channel {
 public:
  PageChannel(std::weak_ptr<Messenger> messenger, WebViewId view, Json id)
      : messenger_(std::move(messenger)), view_(view), prefix_("{\"channel\":" + dump(id) + ",\"message\":") {}

  bool send(const nlohmann::ordered_json& message) override {
    const auto m = messenger_.lock();
    return m && m->queue(view_, prefix_ + dump(message) + "}");
  }

 private:
  std::weak_ptr<Messenger> messenger_;
  WebViewId view_;
  std::string prefix_;
};

}  // namespace

std::string to_json_text(const Json& value) { return dump(value); }

void Messenger::add_view(WebViewId view, std::string label) {
  std::lock_guard lock(mutex_);
  labels_[view] = std::move(label);
}

void Messenger::remove_view(WebViewId view) {
  std::lock_guard lock(mutex_);
  labels_.erase(view);
  // Messages already pending for the view stay queued; drain drops them when it finds the view
  // gone.
  std::erase_if(listeners_, [view](const Listener& l) { return l.view == view; });
}

bool Messenger::is_live(WebViewId view) const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr && labels_.contains(view);
}

std::string Messenger::label_of(WebViewId view) const {
  std::lock_guard lock(mutex_);
  const auto it = labels_.find(view);
  return it == labels_.end() ? std::string() : it->second;
}

std::vector<WebViewId> Messenger::views_labelled(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<WebViewId> out;
  for (const auto& [view, l] : labels_) {
    if (l == label) out.push_back(view);
  }
  // The map has no useful order, so sorting by id makes the order of sending predictable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<WebViewId> Messenger::all_views() const {
  std::lock_guard lock(mutex_);
  std::vector<WebViewId> out;
  for (const auto& entry : labels_) out.push_back(entry.first);
  std::sort(out.begin(), out.end());
  return out;
}

bool Messenger::queue(WebViewId view, std::string message) {
  return queue_outgoing(Outgoing{view, std::move(message), std::nullopt});
}

bool Messenger::takes_text_arguments() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr && backend_->takes_text_arguments();
}

bool Messenger::queue_outgoing(Outgoing outgoing) {
  std::unique_lock lock(mutex_);
  if (backend_ == nullptr || !labels_.contains(outgoing.view)) return false;
  pending_.push_back(std::move(outgoing));
  // A drain is already on its way and will take this message too, so a burst costs one post.
  if (scheduled_) return true;
  scheduled_ = true;
  Backend* backend = backend_;
  // Unlocked before the post, so the backend's own locking does not happen under mutex_.
  lock.unlock();
  backend->post([self = shared_from_this()] { self->drain(); });
  return true;
}

void Messenger::drain() {
  std::vector<Outgoing> batch;
  Backend* backend = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Taking the messages and clearing the flag under one lock means a message queued just
    // afterwards schedules its own drain and is not stranded.
    batch.swap(pending_);
    scheduled_ = false;
    backend = backend_;
  }
  if (backend == nullptr) return;
  // One JSON array per web view, messages in queue order; each array is sized
  // first so that a long message is copied once.
  struct ViewBatch {
    WebViewId view;
    std::size_t size = 1;
    std::string text;
    std::vector<std::string> texts;
  };
  std::vector<ViewBatch> arrays;
  // The returned reference holds only until another view is added. The first loop below adds every
  // view, so the second does not move any entry.
  const auto batch_of = [&arrays](WebViewId view) -> ViewBatch& {
    auto it = std::find_if(arrays.begin(), arrays.end(), [&](const ViewBatch& a) { return a.view == view; });
    return it != arrays.end() ? *it : arrays.emplace_back(ViewBatch{view, 1, {}, {}});
  };
  // Counts one separator or closing bracket per message, on top of the opening bracket: messages
  // of 10 and 20 bytes give 1 + 11 + 21 = 33, the exact length of the array.
  for (const auto& out : batch) batch_of(out.view).size += out.message.size() + 1;
  for (auto& out : batch) {
    ViewBatch& b = batch_of(out.view);
    if (b.text.empty()) {
      b.text.reserve(b.size + 1);
      b.text.push_back('[');
    } else {
      b.text.push_back(',');
    }
    b.text += out.message;
    // Texts keep the order of the messages they belong to, so the first okText message in the
    // array goes with the first text.
    if (out.text) b.texts.push_back(std::move(*out.text));
  }
  for (auto& b : arrays) {
    // Checked for each view right before delivery, since an earlier delivery may have led to a
    // closed window or a closed messenger.
    if (!is_live(b.view)) continue;  // the window closed meanwhile
    b.text.push_back(']');
    if (b.texts.empty()) {
      backend->deliver(b.view, std::move(b.text));
    } else {
      backend->deliver_with_texts(b.view, std::move(b.text), std::move(b.texts));
    }
  }
}

// The id is serialized once, here. The sink may outlive the messenger, in which case the result is
// dropped.
ReplySink Messenger::reply_sink(WebViewId view, Json id) {
  return [weak = weak_from_this(), view, id = dump(id)](Result<Json> result) {
    const auto self = weak.lock();
    if (!self) return;
    // A long text travels as an argument of its own when the backend can pass
    // one: escaping it into the batch and parsing it again in the page would
    // cost more than handing it over.
    if (result && result->is_string() && result->get_ref<const std::string&>().size() >= kTextArgumentMin &&
        is_plain_text(result->get_ref<const std::string&>()) && self->takes_text_arguments()) {
      self->queue_outgoing(Outgoing{view, "{\"id\":" + id + ",\"okText\":true}",
                                    std::move(result->get_ref<std::string&>())});
      return;
    }
    std::string text = "{\"id\":" + id;
    if (result) {
      text += ",\"ok\":";
      append_json(text, *result);
    } else {
      text += ",\"err\":";
      append_string(text, result.error().display());
    }
    text.push_back('}');
    self->queue(view, std::move(text));
  };
}

// Queues the plain event first and the listeners' copies after it. The answer tells whether a view
// had the label at the time of the lookup, not whether delivery succeeded.
bool Messenger::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const auto views = views_labelled(label);
  const std::string text = "{\"event\":" + dump(Json(std::string(event))) + ",\"payload\":" + dump(payload) + "}";
  for (const auto view : views) queue(view, text);
  notify_listeners(views, event, payload);
  return !views.empty();
}

void Messenger::emit_all(std::string_view event, const Json& payload) {
  const std::string text = "{\"event\":" + dump(Json(std::string(event))) + ",\"payload\":" + dump(payload) + "}";
  const auto views = all_views();
  for (const auto view : views) queue(view, text);
  notify_listeners(views, event, payload);
}

void Messenger::notify_listeners(const std::vector<WebViewId>& views, std::string_view event, const Json& payload) {
  std::vector<std::pair<std::uint64_t, ChannelPtr>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event == event && std::find(views.begin(), views.end(), l.view) != views.end()) {
        // Copies the shared pointer, so a handler removed by another thread meanwhile stays alive
        // for this send.
        targets.emplace_back(l.id, l.handler);
      }
    }
  }
  // Sent outside the lock: a channel queues through this messenger.
  for (const auto& [id, handler] : targets) {
    static_cast<void>(handler->send(Json{{"event", std::string(event)}, {"payload", payload}, {"id", id}}));
  }
}

std::uint64_t Messenger::listen(WebViewId view, std::string event, ChannelPtr handler) {
  std::lock_guard lock(mutex_);
  // Ids are shared by all views, starting at 1, and are not reused when a listener goes.
  const std::uint64_t id = next_listener_++;
  listeners_.push_back({id, view, std::move(event), std::move(handler)});
  return id;
}

bool Messenger::unlisten(WebViewId view, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Both view and id have to match, so a page cannot remove another page's listener by its id.
  return std::erase_if(listeners_, [&](const Listener& l) { return l.view == view && l.id == id; }) > 0;
}

ChannelPtr Messenger::channel(WebViewId view, Json id) {
  return std::make_shared<PageChannel>(weak_from_this(), view, std::move(id));
}

void Messenger::close() {
  std::lock_guard lock(mutex_);
  // From here is_live and queue answer false even for views still in labels_, and a drain that was
  // already posted returns without delivering.
  backend_ = nullptr;
  pending_.clear();
  listeners_.clear();
}

}  // namespace vexlor::shell
