#pragma once
// The one error value of the native half. Every routine that can fail returns
// `Result<T>`; a failing command replies with `display()` as its text.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vexlor {

struct AppError {
  enum class Kind { Message, Git, Io, Other };

  Kind kind = Kind::Other;
  std::string text;  // for Io: the system's description of the error

  static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static AppError git(std::string text) { return {Kind::Git, std::move(text)}; }
  static AppError other(std::string text) { return {Kind::Other, std::move(text)}; }
  static AppError io(std::string description) { return {Kind::Io, std::move(description)}; }
  static AppError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static AppError io_errno(int err) { return io(std::error_code(err, std::system_category())); }

  // "git: …" and "io: …" carry their prefix; the other two are shown as they are.
  [[nodiscard]] std::string display() const {
    switch (kind) {
      case Kind::Git: return "git: " + text;
      case Kind::Io: return "io: " + text;
      case Kind::Message:
      case Kind::Other: break;
    }
    return text;
  }

  friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T>
using Result = std::expected<T, AppError>;

// `Status` is a `Result` of nothing; `ok()` builds its success value.
using Status = Result<void>;
inline Status ok() { return {}; }

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }

}  // namespace vexlor
