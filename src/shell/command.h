// What travels through the command bridge: a call, who made it, and how it is answered.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace velkin::shell {

// Where a call comes from. The origin is determined by the platform layer, never taken
// from the page's own words.
struct CallerContext {
  std::string window_label;
  std::string origin;
};

// How a command call ends: a JSON text on success, a plain-text refusal for the page's promise
// otherwise. Replies can be tens of megabytes, so the text is moved along, never re-encoded.
class Outcome {
 public:
  static Outcome value(std::string json_text) { return Outcome(true, std::move(json_text)); }
  static Outcome error(std::string text) { return Outcome(false, std::move(text)); }

  bool ok() const { return ok_; }
  const std::string& text() const& { return text_; }
  std::string take_text() && { return std::move(text_); }

 private:
  Outcome(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
};

// Settles one command call. Called once, on the main thread: work done on other threads hands
// its outcome back through the runtime first.
using Reply = std::function<void(Outcome)>;

// Answers commands by name with their JSON arguments: a service gets its own command names
// (without the "<service>." part), the application handler the bare names. A handler answers
// every call through the reply, unknown names and argument errors included, and never throws.
using CommandHandler =
    std::function<void(const std::string& command, const nlohmann::json& args, Reply reply)>;

}  // namespace velkin::shell
