// The stand-in engine's core: log, scenario-independent hygiene checks, the UI thread's task
// queue, and the watcher that answers the program's dialogs.
#include "standin_engine.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace standin {
namespace {

// Posted once per queued task by later(); each one makes pump_proc run at most one task.
constexpr UINT kRun = WM_APP + 1;
// Posted by call_program before it calls into the program; it carries no task and only shows
// whether messages are dispatched while the callback runs.
constexpr UINT kProbe = WM_APP + 2;
// One-shot timer on the pump window that retries a run 20 ms later when a callback was still
// running; SetTimer with this same id replaces any pending one.
constexpr UINT_PTR kRetryTimer = 1;

// The engine is one per process, as the real one is per loaded loader: exported C functions
// and the window procedure reach it only through here.
struct Engine {
  // Guards the log file and the line counter, since the dialog watcher thread logs too.
  std::mutex log_mutex;
  HANDLE log_file = INVALID_HANDLE_VALUE;
  // Numbers the written lines in write order; it grows only when a line really reaches the file.
  unsigned long line = 0;

  // Zero until adopt_ui_thread; after that it names the thread that note_call checks against.
  DWORD ui_thread = 0;
  HWND pump = nullptr;
  // FIFO of tasks, each tagged with its owner so drop_queued can remove a closed web view's tasks.
  std::deque<std::pair<const void*, std::function<void()>>> tasks;
  // Callbacks of after(), keyed by the id SetTimer returned, so the timer procedure can find its
  // task.
  std::map<UINT_PTR, std::function<void()>> timers;
  std::vector<std::string> callbacks;  // the program's callbacks now running, innermost last
  // Reset by each call_program, so a message loop inside a callback is reported once per call, not
  // once per message.
  bool nested_reported = false;

  // Atomic because these counters and exiting are also read and written outside the UI thread's
  // message handling, e.g. by the watcher.
  std::atomic<long> handlers{0};
  std::atomic<long> objects{0};
  bool uninitialized = false;
  std::atomic<bool> exiting{false};
};

Engine& engine() {
  // Function-local static: built on first use, from whichever thread logs or calls first.
  static Engine instance;
  return instance;
}

// Opens the log lazily on the first write; while VELKIN_STANDIN_LOG is unset, too long or cannot
// be opened, the line is dropped and the next call tries again.
void write_line(const std::string& text) {
  Engine& e = engine();
  const std::lock_guard lock(e.log_mutex);
  if (e.log_file == INVALID_HANDLE_VALUE) {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"VELKIN_STANDIN_LOG", path, MAX_PATH * 2);
    // GetEnvironmentVariableW returns the needed size, including the terminator, when the buffer
    // is too small, so any length at or above the buffer size means a truncated path.
    if (length == 0 || length >= MAX_PATH * 2) return;
    // FILE_APPEND_DATA with OPEN_ALWAYS appends to an existing log instead of truncating it, and
    // the share flags let a reader follow it while the program runs.
    e.log_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (e.log_file == INVALID_HANDLE_VALUE) return;
  }
  const std::string line = std::to_string(++e.line) + " " + text + "\n";
  DWORD written = 0;
  WriteFile(e.log_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void violation(const std::string& what) { write_line("violation " + what); }

// Handles only the engine's messages: kRun and the retry timer each run one queued task, kProbe
// only detects nesting; a message left over after drop_queued finds an empty queue and does
// nothing.
LRESULT CALLBACK pump_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Engine& e = engine();
  if (message == kRun || message == kProbe || (message == WM_TIMER && wparam == kRetryTimer)) {
    if (message == WM_TIMER) KillTimer(window, kRetryTimer);
    // A non-empty stack means this dispatch happens while call_program's callback is still
    // running.
    if (!e.callbacks.empty()) {
      // Our own message dispatched while the program's callback is still on the stack: the
      // program runs a message loop inside it.
      if (!e.nested_reported) {
        violation("message loop inside callback " + e.callbacks.back());
        e.nested_reported = true;
      }
      // Task messages are retried 20 ms later so no task runs inside the program's callback; a
      // probe carries no task and is not retried.
      if (message != kProbe) SetTimer(window, kRetryTimer, 20, nullptr);
      return 0;
    }
    if (message == kProbe || e.tasks.empty()) return 0;
    // The task is moved out and popped before it runs, so it may queue or drop tasks itself
    // without touching the entry being run.
    auto task = std::move(e.tasks.front().second);
    e.tasks.pop_front();
    task();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Static-lifetime COM spy: AddRef and Release return constants because the object is never freed,
// and only PostUninitialize checks anything; PostInitialize passes the result through unchanged.
class InitializeSpy final : public IInitializeSpy {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IInitializeSpy)) {
      *object = static_cast<IInitializeSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD left) override {
    // The count left is the thread's remaining initialisations; only the last CoUninitialize,
    // leaving 0, triggers the checks.
    if (left != 0) return S_OK;
    Engine& e = engine();
    // Set before the checks so note_call reports every later call into the engine as coming after
    // CoUninitialize.
    e.uninitialized = true;
    const long objects = e.objects.load();
    const long handlers = e.handlers.load();
    write_line("couninitialize objects=" + std::to_string(objects) +
               " handlers=" + std::to_string(handlers));
    if (objects > 0)
      violation("engine objects alive at CoUninitialize: " + std::to_string(objects));
    if (handlers > 0) violation("handlers held at CoUninitialize: " + std::to_string(handlers));
    return S_OK;
  }
};

InitializeSpy& spy() {
  static InitializeSpy instance;
  return instance;
}

// Reads every visible dialog of this process once, logs its title and texts and presses OK:
// a modal dialog of a failed start waits for the user.
void watch_dialogs() {
  // Dialogs already handled: each one is logged and answered once even though the loop
  // re-enumerates every 100 ms.
  std::vector<HWND> seen;
  while (!engine().exiting.load()) {
    // EnumWindows takes a plain function pointer, so the captureless lambda gets its state through
    // this struct passed as the LPARAM.
    struct Found {
      std::vector<HWND>* seen;
    } found{&seen};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* f = reinterpret_cast<Found*>(data);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
          wchar_t class_name[64] = {};
          GetClassNameW(window, class_name, 64);
          // "#32770" is the window class of standard dialog boxes; other windows of the process
          // are skipped.
          if (std::wstring(class_name) != L"#32770") return TRUE;
          for (HWND known : *f->seen) {
            if (known == window) return TRUE;
          }
          f->seen->push_back(window);
          wchar_t title[256] = {};
          GetWindowTextW(window, title, 256);
          std::string texts;
          // The child controls' non-empty texts are joined with "|", in enumeration order.
          EnumChildWindows(
              window,
              [](HWND child, LPARAM text_data) -> BOOL {
                wchar_t text[2048] = {};
                if (GetWindowTextW(child, text, 2048) > 0) {
                  auto* all = reinterpret_cast<std::string*>(text_data);
                  if (!all->empty()) *all += "|";
                  *all += utf8(text);
                }
                return TRUE;
              },
              reinterpret_cast<LPARAM>(&texts));
          write_line("dialog title=" + quoted(utf8(title)) + " texts=" + quoted(texts));
          // Posted rather than sent, so the watcher never waits on the dialog's own thread.
          PostMessageW(window, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    // Polls until report_exit sets exiting.
    Sleep(100);
  }
}

// The first call makes the calling thread the UI thread: its message loop runs our tasks.
void adopt_ui_thread() {
  Engine& e = engine();
  // Later calls, from any thread, return here; only the first caller becomes the UI thread.
  if (e.ui_thread != 0) return;
  e.ui_thread = GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = pump_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VelkinStandinPump";
  RegisterClassExW(&window_class);
  // A message-only window: it receives posted messages and timers but is never shown, so the
  // dialog watcher never sees it.
  e.pump = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  ULARGE_INTEGER cookie{};
  // The spy is registered for the calling thread, so the CoUninitialize check covers the UI
  // thread's COM lifetime; if registration fails, the run goes on without it and the log says so.
  const HRESULT spied = CoRegisterInitializeSpy(&spy(), &cookie);
  if (FAILED(spied)) write_line("note no CoUninitialize check: " + hex(spied));
  // Detached: it runs until report_exit sets exiting.
  std::thread(watch_dialogs).detach();
}

}  // namespace

void log(const std::string& event, const std::string& details) {
  write_line(details.empty() ? event : event + " " + details);
}

void note_call(const std::string& name, const std::string& details) {
  Engine& e = engine();
  // Adopting first means the very first call always logs ui=1 and defines which thread later calls
  // must match.
  adopt_ui_thread();
  const bool on_ui = GetCurrentThreadId() == e.ui_thread;
  std::string line = "call " + name;
  if (!details.empty()) line += " " + details;
  line += " ui=" + std::string(on_ui ? "1" : "0") + " depth=" + std::to_string(e.callbacks.size()) +
          " handlers=" + std::to_string(e.handlers.load());
  write_line(line);
  if (!on_ui) violation(name + " called off the UI thread");
  if (e.uninitialized) violation(name + " called after CoUninitialize");
}

HRESULT not_implemented(const char* name) {
  note_call(name, "-> E_NOTIMPL");
  return E_NOTIMPL;
}

// The size from the first call includes the terminating null, so 1 means an empty text and 0 a
// failed conversion; e.g. L"ab" gives 3 and a string of 2 bytes.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  // The explicit length excludes a terminator, so size is exactly the character count and no null
  // has to be trimmed.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Bytes from 0x80 upwards pass unchanged, so UTF-8 stays intact; e.g. the bytes a " b 0x01 become
// "a\"b\x01" in quotes.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string hex(HRESULT result) {
  char text[16];
  // E.g. E_NOTIMPL prints as 0x80004001: eight upper-case digits of the unsigned value.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string timing() {
  // FILETIME counts 100 ns from 1601; Unix time starts 11644473600 s later.
  constexpr unsigned long long kUnixEpoch = 116444736000000000ULL;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  FILETIME now{}, created{}, exited{}, kernel{}, user{};
  GetSystemTimePreciseAsFileTime(&now);
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // Dividing 100 ns ticks by 10 gives microseconds; creation time uses the same 1601 epoch, so the
  // difference needs no shift.
  return "wall_us=" + std::to_string((ticks(now) - kUnixEpoch) / 10) +
         " since_start_us=" + std::to_string((ticks(now) - ticks(created)) / 10);
}

// Only a non-null handler is counted, and each copy counts again, so the counter equals the number
// of live references the engine holds.
HandlerRef::HandlerRef(IUnknown* handler) : handler_(handler) {
  if (handler_) ++engine().handlers;
}
HandlerRef::HandlerRef(const HandlerRef& other) : handler_(other.handler_) {
  if (handler_) ++engine().handlers;
}
HandlerRef& HandlerRef::operator=(const HandlerRef& other) {
  // Without this check, self-assignment would reset the pointer first and then copy the emptied
  // one.
  if (this == &other) return *this;
  reset();
  handler_ = other.handler_;
  if (handler_) ++engine().handlers;
  return *this;
}
HandlerRef::~HandlerRef() { reset(); }
// Decrements only while something is held, so a second reset or the destructor after reset does
// not count twice.
void HandlerRef::reset() {
  if (handler_) {
    handler_.Reset();
    --engine().handlers;
  }
}

HRESULT call_program(const std::string& what, const std::function<HRESULT()>& call) {
  Engine& e = engine();
  // A probe that arrives while the callback runs means a message loop inside it.
  PostMessageW(e.pump, kProbe, 0, 0);
  e.callbacks.push_back(what);
  e.nested_reported = false;
  // The result is logged after the stack is popped, so the callback line shows what the program
  // returned.
  const HRESULT result = call();
  e.callbacks.pop_back();
  log("callback", what + " -> " + hex(result));
  return result;
}

void later(const void* owner, std::function<void()> task) {
  Engine& e = engine();
  // Adopting first ensures the pump window exists before the message is posted to it.
  adopt_ui_thread();
  e.tasks.emplace_back(owner, std::move(task));
  PostMessageW(e.pump, kRun, 0, 0);
}

void drop_queued(const void* owner) {
  Engine& e = engine();
  std::deque<std::pair<const void*, std::function<void()>>> kept;
  std::deque<std::pair<const void*, std::function<void()>>> dropped;
  // kept preserves the other tasks' order; the kRun messages already posted for dropped tasks stay
  // in the queue and later run the remaining tasks or nothing.
  for (auto& task : e.tasks) (task.first == owner ? dropped : kept).push_back(std::move(task));
  e.tasks.swap(kept);
  // Released after the queue is consistent again: releasing may call back into the engine.
}

void after(UINT milliseconds, std::function<void()> task) {
  adopt_ui_thread();
  // A thread timer without a window: its procedure runs from the UI thread's message loop, kills
  // itself to fire once, and hands the task to later(), so timed tasks also wait while a callback
  // is running.
  const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR fired, DWORD) {
    Engine& e = engine();
    KillTimer(nullptr, fired);
    const auto found = e.timers.find(fired);
    // A timer whose task is no longer in the map does nothing.
    if (found == e.timers.end()) return;
    auto due = std::move(found->second);
    e.timers.erase(found);
    later(nullptr, std::move(due));
  });
  engine().timers[id] = std::move(task);
}

void object_made() { ++engine().objects; }
void object_gone() { --engine().objects; }

// At the process's end: whatever the engine still holds of the program.
void report_exit() {
  Engine& e = engine();
  e.exiting = true;
  const long handlers = e.handlers.load();
  write_line("exit objects=" + std::to_string(e.objects.load()) +
             " handlers=" + std::to_string(handlers) + " queued=" + std::to_string(e.tasks.size()));
  if (handlers > 0) violation("handlers still held at exit: " + std::to_string(handlers));
}

}  // namespace standin
