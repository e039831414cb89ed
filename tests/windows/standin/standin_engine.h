// The stand-in engine's core, shared by its COM objects: the log, the hygiene checks and the
// queue that delivers completions and events later, through the UI thread's message loop.
#pragma once

// <windows.h> must come before the other system headers.
// clang-format off
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include <wrl/client.h>

#include <functional>
#include <string>

#include "webview2_uuids.h"

namespace standin {

template <typename T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

// One line of the log: "<event> <details>".
void log(const std::string& event, const std::string& details = {});
// Logs a call of the program into the engine with its thread, nesting and live handlers, and
// checks that it comes from the UI thread and not after CoUninitialize.
void note_call(const std::string& name, const std::string& details = {});
// The answer of every method the stand-in leaves out.
HRESULT not_implemented(const char* name);

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);
// The text quoted, with backslash escapes for quotes, backslashes and control characters.
std::string quoted(const std::string& text);
std::string hex(HRESULT result);
// "wall_us=<Unix time in µs> since_start_us=<µs since the process was created>", for the
// benchmark.
std::string timing();

// A program handler held by the engine; counted while held.
class HandlerRef {
 public:
  HandlerRef() = default;
  explicit HandlerRef(IUnknown* handler);
  HandlerRef(const HandlerRef& other);
  HandlerRef& operator=(const HandlerRef& other);
  ~HandlerRef();
  template <typename T>
  T* as() const {
    return static_cast<T*>(handler_.Get());
  }
  explicit operator bool() const { return handler_ != nullptr; }
  void reset();

 private:
  ComPtr<IUnknown> handler_;
};

// Calls into the program (`what` names the callback), counting the nesting; a message loop
// run inside it is reported.
HRESULT call_program(const std::string& what, const std::function<HRESULT()>& call);

// Runs `task` later on the UI thread, from its message loop; `owner` tags it so that a closed
// web view can drop what is still queued for it.
void later(const void* owner, std::function<void()> task);
void drop_queued(const void* owner);
// Runs `task` on the UI thread once `milliseconds` have passed, from its message loop.
void after(UINT milliseconds, std::function<void()> task);

// At the process's end: logs what the engine still holds of the program.
void report_exit();

// Counts the engine's live COM objects.
void object_made();
void object_gone();

}  // namespace standin
