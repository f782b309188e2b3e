#include "shell/messenger.hpp"

#include "config/utf8.hpp"

#include <algorithm>

namespace vexlor::shell {

namespace {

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
      ++i;
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  out.push_back('"');
}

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

std::string dump(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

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
  std::unique_lock lock(mutex_);
  if (backend_ == nullptr || !labels_.contains(view)) return false;
  pending_.emplace_back(view, std::move(message));
  if (scheduled_) return true;
  scheduled_ = true;
  Backend* backend = backend_;
  lock.unlock();
  backend->post([self = shared_from_this()] { self->drain(); });
  return true;
}

void Messenger::drain() {
  std::vector<std::pair<WebViewId, std::string>> batch;
  Backend* backend = nullptr;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
    backend = backend_;
  }
  if (backend == nullptr) return;
  // One JSON array per web view, messages in queue order.
  std::vector<std::pair<WebViewId, std::string>> arrays;
  for (auto& [view, message] : batch) {
    auto it = std::find_if(arrays.begin(), arrays.end(), [&](const auto& a) { return a.first == view; });
    if (it == arrays.end()) {
      arrays.emplace_back(view, "[");
      it = std::prev(arrays.end());
    } else {
      it->second.push_back(',');
    }
    it->second += message;
  }
  for (auto& [view, text] : arrays) {
    if (!is_live(view)) continue;  // the window closed meanwhile
    text.push_back(']');
    backend->deliver(view, std::move(text));
  }
}

ReplySink Messenger::reply_sink(WebViewId view, Json id) {
  return [weak = weak_from_this(), view, id = dump(id)](Result<Json> result) {
    const auto self = weak.lock();
    if (!self) return;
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

bool Messenger::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const auto views = views_labelled(label);
  const std::string text = "{\"event\":" + dump(Json(std::string(event))) + ",\"payload\":" + dump(payload) + "}";
  for (const auto view : views) queue(view, text);
  return !views.empty();
}

void Messenger::emit_all(std::string_view event, const Json& payload) {
  const std::string text = "{\"event\":" + dump(Json(std::string(event))) + ",\"payload\":" + dump(payload) + "}";
  for (const auto view : all_views()) queue(view, text);
}

ChannelPtr Messenger::channel(WebViewId view, Json id) {
  return std::make_shared<PageChannel>(weak_from_this(), view, std::move(id));
}

void Messenger::close() {
  std::lock_guard lock(mutex_);
  backend_ = nullptr;
  pending_.clear();
}

}  // namespace vexlor::shell
