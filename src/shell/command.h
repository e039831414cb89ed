// What travels through the command bridge: a call, who made it, and how it is answered.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace velkin::shell {

// Where a call comes from. The origin is determined by the platform layer, never taken
// from the page's own words.
struct CallerContext {
  std::string window_label;
  std::string origin;
};

// The answer to a call: a JSON text on success, a plain text on failure. Replies can be
// tens of megabytes, so the text is moved along, never re-encoded.
class Outcome {
 public:
  static Outcome value(std::string json_text) { return Outcome(true, std::move(json_text)); }
  static Outcome error(std::string text) { return Outcome(false, std::move(text)); }

  bool ok() const { return ok_; }
  const std::string& text() const& { return text_; }
  std::string&& take_text() && { return std::move(text_); }

 private:
  Outcome(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
};

// Settles a call. Called exactly once, on the main thread.
using Reply = std::function<void(Outcome)>;

}  // namespace velkin::shell
