// A scripted stand-in for the WebView2 engine, loaded by the program as its WebView2Loader.dll
// under Wine. It behaves as Microsoft's reference says the engine does: completions and events
// arrive later, from the UI thread's message loop; a document-creation script applies once its
// completion has run; web messages go to the document current at the time; a download's result
// path is overwritten. A scenario file (VELKIN_STANDIN_SCENARIO) says what fails and what
// happens; every call and every answer of the program goes to the log (VELKIN_STANDIN_LOG).
// Test-only: never shipped.
#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "standin_engine.h"
#include "standin_stubs.h"

namespace standin {
namespace {

// ---- The scenario ---------------------------------------------------------------------------

struct Failure {
  // Set by "fail-now". The create call then returns `result` itself; otherwise a failing `result`
  // reaches the program only as the completion's result.
  bool now = false;  // from the call itself, else through the completion
  // S_OK means the creation succeeds; parse_hresult fills in any other code.
  HRESULT result = S_OK;
};

// One scenario line that makes something happen. run_step runs these later, in file order.
struct Step {
  // The line with its leading blanks removed, as each "step" log entry shows it.
  std::string line;
  std::string verb;
  std::vector<std::string> words;  // the words after the verb
  // For example, "message src hello there" gives words {"src"} and rest "hello there". For a verb
  // with no fixed words, such as "wait 50", the rest "50" also becomes words[0].
  std::string rest;                // the text after the verb's fixed words
};

// Everything read from the scenario file. The defaults make every creation succeed and run no
// steps.
struct Scenario {
  bool version_missing = false;
  HRESULT version_failure = S_OK;
  Failure environment;
  Failure controller;
  // Key 2 fails the completion of the second script the program adds; scripts not listed succeed.
  std::map<int, HRESULT> script_failures;  // by 1-based order of addition
  // When set, a WM_CLOSE is posted to the program's window while that creation is still pending.
  std::string close_during;                // "environment" or "controller"
  std::vector<Step> steps;
};

// Words each step takes before its free text.
int fixed_words(const std::string& verb) {
  // "request" takes a method and a URI, and "message" and "message-json" take a source. Every
  // other verb has free text only.
  if (verb == "request" || verb == "message" || verb == "message-json")
    return verb == "request" ? 2 : 1;
  return 0;
}

HRESULT parse_hresult(const std::string& text) {
  // Base 0 accepts hex with a 0x prefix as well as decimal. Empty or non-numeric text throws, and
  // read_scenario logs that as a bad line.
  return static_cast<HRESULT>(std::stoul(text, nullptr, 0));
}

// Configuration verbs fill fields of the scenario, and every other verb becomes a Step. When the
// variable is unset, too long or names an unreadable file, all defaults apply.
Scenario read_scenario() {
  Scenario scenario;
  wchar_t path[MAX_PATH * 2];
  // The call returns 0 when the variable is unset and the needed size when the buffer is too
  // small; both mean no scenario.
  const DWORD length = GetEnvironmentVariableW(L"VELKIN_STANDIN_SCENARIO", path, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) {
    log("scenario none");
    return scenario;
  }
  std::ifstream file(path);
  if (!file) {
    log("scenario unreadable", quoted(utf8(path)));
    return scenario;
  }
  std::string line;
  while (std::getline(file, line)) {
    // Drops the carriage return left by files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is '#' are skipped.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    // A line with an unparsable code is logged and skipped; every other line still applies.
    try {
      if (verb == "version") {
        std::string how;
        words >> how;
        // "version missing" makes the version query report a missing file. Any other second word
        // takes the third word as the failure code.
        if (how == "missing") {
          scenario.version_missing = true;
        } else {
          std::string code;
          words >> code;
          scenario.version_failure = parse_hresult(code);
        }
      } else if (verb == "environment" || verb == "controller") {
        std::string how, code;
        words >> how >> code;
        Failure& failure = verb == "environment" ? scenario.environment : scenario.controller;
        // Any word other than "fail-now" makes the failure travel through the completion instead
        // of the call.
        failure.now = how == "fail-now";
        failure.result = parse_hresult(code);
      } else if (verb == "script-fails") {
        int index = 0;
        std::string code;
        words >> index >> code;
        // A repeated index keeps the code from its last line.
        scenario.script_failures[index] = parse_hresult(code);
      } else if (verb == "close-during") {
        words >> scenario.close_during;
      } else if (verb == "existing" || verb == "screen" || verb == "loader") {
        // For the runner (run_scenario.sh).
      } else {
        Step step;
        step.line = line.substr(first);
        step.verb = verb;
        // Reads exactly fixed_words(verb) words. Missing ones are pushed as empty strings, so
        // run_step can index them without checking the size.
        for (int i = fixed_words(verb); i > 0; --i) {
          std::string word;
          words >> word;
          step.words.push_back(word);
        }
        // std::ws drops the blanks before the free text.
        std::getline(words >> std::ws, step.rest);
        if (fixed_words(verb) == 0 && !step.rest.empty()) step.words.push_back(step.rest);
        scenario.steps.push_back(std::move(step));
      }
    } catch (const std::exception&) {
      log("scenario bad-line", quoted(line));
    }
  }
  log("scenario", "steps=" + std::to_string(scenario.steps.size()));
  return scenario;
}

// A function-local static: the file is read on first use, and every later call sees the same
// scenario.
Scenario& scenario() {
  static Scenario instance = read_scenario();
  return instance;
}

// ---- COM objects ----------------------------------------------------------------------------

// IUnknown for an object whose interfaces form one chain ending in `Most`.
template <typename Stub, typename Most, typename... Also>
class Object : public Stub {
 public:
  Object() { object_made(); }
  virtual ~Object() { object_gone(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The count is atomic, so AddRef and Release may come from any thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // `left` is copied before the delete, so the return never touches the freed object. The
    // unique_ptr deletes at the end of this statement through the virtual destructor, so the
    // derived class is destroyed.
    if (left == 0) std::unique_ptr<Object> last(this);
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Each interface in the chain derives from the one before, so a pointer to `Most` also serves
    // for IUnknown and every interface in `Also`. A successful query adds a reference that the
    // caller must release.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, __uuidof(Most)) ||
        (IsEqualIID(id, __uuidof(Also)) || ...)) {
      *object = static_cast<Most*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    wchar_t text[64] = {};
    StringFromGUID2(id, text, 64);
    // Unsupported interfaces are logged with their GUID, so the log shows what the program asked
    // for and did not get.
    note_call("QueryInterface", utf8(text) + " -> E_NOINTERFACE");
    return E_NOINTERFACE;
  }

 private:
  // Starts at 0; make hands the first reference to a ComPtr.
  std::atomic<ULONG> references_{0};
};

// Made with no reference; the ComPtr takes the first.
template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
  // ComPtr's pointer constructor adds the first reference, taking the count from 0 to 1. release()
  // gives up the unique_ptr's ownership, so from then on only the COM count governs the object.
  return ComPtr<T>(std::make_unique<T>(std::forward<Args>(args)...).release());
}

// Returns a wide copy allocated with CoTaskMemAlloc, which the COM caller frees with
// CoTaskMemFree. For "abc" it allocates four wide characters, the terminator included.
HRESULT copy_out(const std::string& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::wstring w = wide(text);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(w.c_str(), w.c_str() + w.size() + 1, *out);
  return S_OK;
}

// Formats left,top,right,bottom, for example "0,0,800,600".
std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Returns "unset" when the variable is absent or is 256 characters or longer. In that case the
// call reports the needed size, not a length below the buffer's 256.
std::string environment_variable(const wchar_t* name) {
  wchar_t value[256];
  const DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length == 0 || length >= 256 ? "unset" : utf8(value);
}

// Handlers registered for one event, in order of registration.
class EventList {
 public:
  // The call is logged before the argument check, so a rejected registration still shows.
  HRESULT add(const char* name, IUnknown* handler, EventRegistrationToken* token) {
    note_call(std::string("add_") + name);
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // Tokens start at 1 and grow within each list, so no token is reused there.
    token->value = ++next_;
    handlers_.emplace_back(token->value, HandlerRef(handler));
    return S_OK;
  }
  HRESULT remove(const char* name, EventRegistrationToken token) {
    note_call(std::string("remove_") + name);
    // An unknown or already removed token changes nothing and still succeeds.
    std::erase_if(handlers_, [&](const auto& h) { return h.first == token.value; });
    return S_OK;
  }
  // A copy: a handler may remove itself or others while running.
  std::vector<HandlerRef> current() const {
    std::vector<HandlerRef> all;
    for (const auto& h : handlers_) all.push_back(h.second);
    return all;
  }
  void clear() { handlers_.clear(); }

 private:
  // Token and handler pairs in order of registration, which is the order events reach the
  // handlers.
  std::vector<std::pair<INT64, HandlerRef>> handlers_;
  INT64 next_ = 0;
};

// The response the program builds through CreateWebResourceResponse and hands back with
// put_Response.
class Response final
    : public Object<Stub_ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  // What the program answered, for the log.
  std::string describe() const {
    std::string body;
    if (content_) {
      LARGE_INTEGER start{};
      // Rewinds so the whole body is read wherever the stream was left, then reads it in 4 KiB
      // pieces until Read returns nothing more.
      content_->Seek(start, STREAM_SEEK_SET, nullptr);
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &read)) && read > 0) {
        body.append(buffer, read);
      }
    }
    // Logs the full byte count but only the first 120 bytes of the body.
    return "status=" + std::to_string(status_) + " reason=" + quoted(reason_) +
           " headers=" + quoted(headers_) + " body_bytes=" + std::to_string(body.size()) +
           " body=" + quoted(body.substr(0, 120));
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;
  std::string headers_;
};

// The request that a "request" step offers to the program's WebResourceRequested handlers.
class Request final
    : public Object<Stub_ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string method, std::string uri) : method_(std::move(method)), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    note_call("ICoreWebView2WebResourceRequest::get_Uri");
    return copy_out(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    note_call("ICoreWebView2WebResourceRequest::get_Method");
    return copy_out(method_, method);
  }

 private:
  std::string method_;
  std::string uri_;
};

// Carries one request. The response stays empty until a handler puts one.
class ResourceArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs,
                                         ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(ComPtr<Request> request) : request_(std::move(request)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    note_call("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
    return request_.CopyTo(request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    note_call("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
    // CopyTo on an empty ComPtr gives the caller null.
    return response_.CopyTo(response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    note_call("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    response_ = response;
    return S_OK;
  }
  // Every request is reported as a document request, whatever the step.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) override {
    *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Only responses made by this engine are read back.
  Response* response() const { return static_cast<Response*>(response_.Get()); }

 private:
  ComPtr<Request> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs,
                                        ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string text, bool is_string)
      : source_(std::move(source)), text_(std::move(text)), is_string_(is_string) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    note_call("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
    return copy_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    note_call("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
    // A string message is turned into JSON by wrapping it in double quotes, so hi comes back as
    // "hi". A JSON message comes back as written.
    return copy_out(is_string_ ? "\"" + text_ + "\"" : text_, json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    note_call("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
    // Only string messages have a string form. For JSON ones the out value is nulled and
    // E_INVALIDARG returned.
    if (!is_string_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    return copy_out(text_, text);
  }

 private:
  std::string source_;
  std::string text_;
  bool is_string_;
};

class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs,
                                          ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  // Arguments of a request to open a new window at `uri`.
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    note_call("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
    // Only whether a window was given is kept, for the log.
    new_window_ = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    note_call("ICoreWebView2NewWindowRequestedEventArgs::put_Handled",
              "value=" + std::to_string(handled));
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  // Every new-window request is reported as started by the user.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  std::string describe() const {
    return "handled=" + std::to_string(handled_) + " new_window=" + std::to_string(new_window_);
  }

 private:
  std::string uri_;
  BOOL handled_ = FALSE;
  bool new_window_ = false;
};

// ProcessFailed arguments; they report only which process ended.
class ProcessFailedArgs final
    : public Object<Stub_ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    note_call("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class ContentLoadingArgs final : public Object<Stub_ICoreWebView2ContentLoadingEventArgs,
                                               ICoreWebView2ContentLoadingEventArgs> {
 public:
  // `id` is the document number that new_document assigned, used as the navigation id.
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  // Never an error page.
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override {
    *error = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// One download. A "download-end" step of the scenario completes it.
class Download final
    : public Object<Stub_ICoreWebView2DownloadOperation, ICoreWebView2DownloadOperation> {
 public:
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return state_changed_.add("StateChanged", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return state_changed_.remove("StateChanged", token);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    note_call("ICoreWebView2DownloadOperation::get_State");
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return copy_out(path_, path);
  }

  // These fields are public so WebView::download can copy in the program's chosen path and cancel
  // flag after DownloadStarting.
  std::string path_;
  bool cancelled_ = false;
  // Stays in progress until finish_download sets it to completed.
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  EventList state_changed_;
};

// DownloadStarting arguments. path_ starts as the proposed path, and a handler may replace it.
class DownloadArgs final : public Object<Stub_ICoreWebView2DownloadStartingEventArgs,
                                         ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs(ComPtr<Download> download, std::string proposed)
      : download_(std::move(download)), path_(std::move(proposed)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** op) override {
    note_call("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation");
    return download_.CopyTo(op);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    note_call("ICoreWebView2DownloadStartingEventArgs::put_Cancel",
              "value=" + std::to_string(cancel));
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    note_call("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
    return copy_out(path_, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    note_call("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath",
              "path=" + quoted(utf8(path)));
    // The download later writes to this path, replacing any file already there.
    path_ = utf8(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    note_call("ICoreWebView2DownloadStartingEventArgs::put_Handled",
              "value=" + std::to_string(handled));
    handled_ = handled;
    return S_OK;
  }

  ComPtr<Download> download_;
  std::string path_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

// Every setter shown answers S_OK and only logs the value, so a test checks the program's choices
// from the log.
class Settings final : public Object<Stub_ICoreWebView2Settings3, ICoreWebView2Settings3,
                                     ICoreWebView2Settings, ICoreWebView2Settings2> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    note_call("ICoreWebView2Settings::put_AreDevToolsEnabled", "value=" + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    note_call("ICoreWebView2Settings::put_IsStatusBarEnabled", "value=" + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    note_call("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled",
              "value=" + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    note_call("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled",
              "value=" + std::to_string(value));
    return S_OK;
  }
};

// Declared ahead: WebView::Navigate starts the scenario's steps, and those steps call back into
// WebView.
class WebView;
void run_steps(ComPtr<WebView> web_view, HWND parent);

// A document-creation script, and whether its completion has run successfully.
struct Script {
  std::string text;
  // Set by the script's completion. Scripts not yet in effect are left out of the counts that
  // Navigate and new_document log.
  bool in_effect = false;
};

// The core engine object that a Controller makes and owns.
class WebView final : public Object<Stub_ICoreWebView2_4, ICoreWebView2_4, ICoreWebView2,
                                    ICoreWebView2_2, ICoreWebView2_3> {
 public:
  explicit WebView(HWND parent) : parent_(parent) {}

  // Closing releases every handler and drops what is queued for this web view.
  void close() {
    // From here on, Navigate and the web-message posts return ERROR_INVALID_STATE, and
    // new_document ignores any document still arriving.
    closed_ = true;
    for (EventList* list : {&content_loading_, &web_message_, &new_window_, &close_requested_,
                            &process_failed_, &resource_requested_, &download_starting_}) {
      list->clear();
    }
    drop_queued(this);
  }
  bool closed() const { return closed_; }
  // True while one of this web view's events or completions is running in the program.
  bool raising() const { return raising_ > 0; }
  HWND parent() const { return parent_; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    note_call("ICoreWebView2::get_Settings");
    // Made on the first request; later calls return the same object.
    if (!settings_) settings_ = make<Settings>();
    return settings_.CopyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    note_call("ICoreWebView2::get_Source");
    return copy_out(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    int in_effect = 0;
    // Counts the scripts whose completion has succeeded, so the log shows whether the program
    // navigated before its scripts took effect.
    for (const Script& s : scripts_) in_effect += s.in_effect ? 1 : 0;
    note_call("ICoreWebView2::Navigate", "uri=" + quoted(utf8(uri)) +
                                             " scripts_added=" + std::to_string(scripts_.size()) +
                                             " scripts_in_effect=" + std::to_string(in_effect));
    // Logged before the check, so a navigation after close still shows in the log.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    log("navigate", timing());
    log("env", "WEBVIEW2_DEFAULT_BACKGROUND_COLOR=" +
                   environment_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR"));
    const std::string target = utf8(uri);
    // The ComPtr captured in each queued task keeps the web view alive until the task runs, even
    // if the program releases it first.
    ComPtr<WebView> self(this);
    later(this, [self, target] { self->new_document(target); });
    // Only the first navigation starts the steps, queued after that navigation's document; a later
    // Navigate does not restart them.
    if (!navigated_) {
      navigated_ = true;
      later(this, [self] { run_steps(self, self->parent_); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    note_call("ICoreWebView2::Reload");
    ComPtr<WebView> self(this);
    // source_ is read when the task runs, so the reload repeats whatever document is current then.
    later(this, [self] { self->new_document(self->source_); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    // Numbered from 1 in order of addition, the same numbering "script-fails" uses.
    const int index = static_cast<int>(scripts_.size()) + 1;
    const std::string wrapper = "if (window === window.top) {\n";
    // A script that starts with this top-frame guard is logged as top_frame=1, with the first line
    // of the body after the guard.
    const bool wrapped = text.rfind(wrapper, 0) == 0;
    const std::string body = wrapped ? text.substr(wrapper.size()) : text;
    note_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
              "n=" + std::to_string(index) + " top_frame=" + std::to_string(wrapped) +
                  " head=" + quoted(body.substr(0, body.find('\n'))));
    // Added but not yet in effect: documents created before its completion runs do not count it.
    scripts_.push_back(Script{text, false});
    HandlerRef done(handler);
    ComPtr<WebView> self(this);
    later(this, [self, done, index] {
      const auto failure = scenario().script_failures.find(index);
      const HRESULT result = failure == scenario().script_failures.end() ? S_OK : failure->second;
      // Only a successful completion puts the script in effect; a failed one never does.
      if (SUCCEEDED(result)) self->scripts_[static_cast<size_t>(index - 1)].in_effect = true;
      // On success the program gets the id "script-<index>", for example "script-2"; on failure it
      // gets a null id.
      const std::wstring id = L"script-" + std::to_wstring(index);
      // The program may pass no handler; a successful script still takes effect.
      if (done) {
        self->raise_event("AddScriptToExecuteOnDocumentCreatedCompleted", [&] {
          return done.as<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>()
              ->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr);
        });
      }
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    note_call("ICoreWebView2::PostWebMessageAsString");
    // Logs the document current at the moment of posting, so a post made before a new document
    // shows the old number.
    log("posted", "document=" + std::to_string(document_) + " uri=" + quoted(source_) +
                      " text=" + quoted(utf8(text)) + " " + timing());
    // A post after close is logged but refused.
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    note_call("ICoreWebView2::PostWebMessageAsJson");
    log("posted", "document=" + std::to_string(document_) + " uri=" + quoted(source_) +
                      " json=" + quoted(utf8(json)));
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    note_call("ICoreWebView2::AddWebResourceRequestedFilter",
              "uri=" + quoted(utf8(uri)) + " context=" + std::to_string(context));
    // The context is only logged. request matches on the URI patterns alone.
    filters_.push_back(utf8(uri));
    return S_OK;
  }

// Generates the add_ and remove_ methods for one event. Each forwards to that event's EventList
// under the event's name, which the log uses.
#define STANDIN_EVENT(Name, Handler, list)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return list.add(#Name, handler, token);                                                        \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return list.remove(#Name, token);                                                              \
  }
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_)
  STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                close_requested_)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                resource_requested_)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting_)
#undef STANDIN_EVENT

  // ---- What the scenario makes happen ----

  HRESULT raise_event(const std::string& what, const std::function<HRESULT()>& call) {
    // A count rather than a flag, so nested calls leave it positive until the outermost one
    // returns. Controller::Close checks it through raising().
    ++raising_;
    const HRESULT result = call_program(what, call);
    --raising_;
    return result;
  }

  void new_document(const std::string& uri) {
    // A document queued before close arrives to nothing and is not counted.
    if (closed_) return;
    // Documents are numbered from 1. The number also serves as the ContentLoading navigation id
    // and appears in later message logs.
    ++document_;
    source_ = uri;
    int in_effect = 0;
    // Counts only scripts already in effect. A script whose completion is still queued is missing
    // from this document.
    for (const Script& s : scripts_) in_effect += s.in_effect ? 1 : 0;
    log("document", "n=" + std::to_string(document_) + " uri=" + quoted(uri) +
                        " scripts=" + std::to_string(in_effect));
    auto args = make<ContentLoadingArgs>(document_);
    for (const HandlerRef& h : content_loading_.current()) {
      raise_event("ContentLoading", [&] {
        return h.as<ICoreWebView2ContentLoadingEventHandler>()->Invoke(this, args.Get());
      });
    }
  }

  void request(const std::string& method, const std::string& uri) {
    // PathMatchSpecA does shell-style wildcard matching on the whole URI. With no filter added, no
    // request reaches the program.
    const bool matched = std::any_of(filters_.begin(), filters_.end(), [&](const auto& f) {
      return PathMatchSpecA(uri.c_str(), f.c_str()) != FALSE;
    });
    if (!matched) {
      // An unmatched request is logged as unfiltered, and no handler is called.
      log("response", "method=" + method + " uri=" + quoted(uri) + " unfiltered");
      return;
    }
    auto args = make<ResourceArgs>(make<Request>(method, uri));
    for (const HandlerRef& h : resource_requested_.current()) {
      raise_event("WebResourceRequested", [&] {
        return h.as<ICoreWebView2WebResourceRequestedEventHandler>()->Invoke(this, args.Get());
      });
    }
    // Logs "none" when no handler put a response.
    log("response", "method=" + method + " uri=" + quoted(uri) + " " +
                        (args->response() ? args->response()->describe() : "none"));
  }

  void message(const std::string& source, const std::string& text, bool is_string) {
    // Logged before the handlers run, with the document current at that moment.
    auto args = make<MessageArgs>(source, text, is_string);
    log("message", "document=" + std::to_string(document_) + " source=" + quoted(source) +
                       " text=" + quoted(text) + " " + timing());
    for (const HandlerRef& h : web_message_.current()) {
      raise_event("WebMessageReceived", [&] {
        return h.as<ICoreWebView2WebMessageReceivedEventHandler>()->Invoke(this, args.Get());
      });
    }
  }

  // Handlers see the proposed path first; what they leave in the arguments decides the operation's
  // path and whether it is cancelled.
  void download(const std::string& proposed) {
    auto operation = make<Download>();
    auto args = make<DownloadArgs>(operation, proposed);
    for (const HandlerRef& h : download_starting_.current()) {
      raise_event("DownloadStarting", [&] {
        return h.as<ICoreWebView2DownloadStartingEventHandler>()->Invoke(this, args.Get());
      });
    }
    // Copied only after every handler has run, so the last value any handler set wins.
    operation->path_ = args->path_;
    operation->cancelled_ = args->cancel_ != FALSE;
    // Downloads are numbered from 1 in the order they start, and "download-end" takes that number.
    downloads_.push_back(operation);
    log("download", "n=" + std::to_string(downloads_.size()) + " proposed=" + quoted(proposed) +
                        " chosen=" + quoted(args->path_) +
                        " handled=" + std::to_string(args->handled_) +
                        " cancel=" + std::to_string(args->cancel_));
  }

  // The n-th download completes: its file appears under the result path, over whatever lay
  // there.
  void finish_download(size_t n) {
    // An out-of-range number, such as 0, or 3 when two downloads exist, is ignored.
    if (n == 0 || n > downloads_.size()) return;
    Download& d = *downloads_[n - 1].Get();
    // A cancelled download never completes: no file, no state change and no StateChanged event.
    if (d.cancelled_) return;
    const std::wstring path = wide(d.path_);
    const bool existed = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    // CREATE_ALWAYS truncates an existing file, so the download replaces what lay there. `existed`
    // records that for the log.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // For example, the second download writes "download 2" and a newline.
      const std::string content = "download " + std::to_string(n) + "\n";
      DWORD written = 0;
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
      CloseHandle(file);
    }
    log("download-end", "n=" + std::to_string(n) + " path=" + quoted(d.path_) +
                            " overwrote=" + std::to_string(existed) +
                            " written=" + std::to_string(file != INVALID_HANDLE_VALUE));
    // The download counts as completed even when the file could not be written; the log's
    // written=0 marks that case.
    d.state_ = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    for (const HandlerRef& h : d.state_changed_.current()) {
      raise_event("DownloadStateChanged", [&] {
        // StateChanged handlers get the operation and no arguments object.
        return h.as<ICoreWebView2StateChangedEventHandler>()->Invoke(&d, nullptr);
      });
    }
  }

  void new_window(const std::string& uri) {
    auto args = make<NewWindowArgs>(uri);
    for (const HandlerRef& h : new_window_.current()) {
      raise_event("NewWindowRequested", [&] {
        return h.as<ICoreWebView2NewWindowRequestedEventHandler>()->Invoke(this, args.Get());
      });
    }
    // Logged after all handlers, so the line shows the final handled and new-window values.
    log("new-window", "uri=" + quoted(uri) + " " + args->describe());
  }

  void close_requested() {
    for (const HandlerRef& h : close_requested_.current()) {
      raise_event("WindowCloseRequested", [&] {
        return h.as<ICoreWebView2WindowCloseRequestedEventHandler>()->Invoke(this, nullptr);
      });
    }
  }

  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto args = make<ProcessFailedArgs>(kind);
    // Every handler gets the same arguments object.
    for (const HandlerRef& h : process_failed_.current()) {
      raise_event("ProcessFailed", [&] {
        return h.as<ICoreWebView2ProcessFailedEventHandler>()->Invoke(this, args.Get());
      });
    }
  }

 private:
  HWND parent_;
  bool closed_ = false;
  bool navigated_ = false;
  // The number of this web view's program calls still on the stack.
  int raising_ = 0;
  // The source before the first document arrives.
  std::string source_ = "about:blank";
  // 0 until the first document.
  UINT64 document_ = 0;
  std::vector<Script> scripts_;
  std::vector<std::string> filters_;
  // Kept so download-end can find the n-th download after its starting event is over.
  std::vector<ComPtr<Download>> downloads_;
  ComPtr<Settings> settings_;
  // One list per event, all cleared together by close().
  EventList content_loading_, web_message_, new_window_, close_requested_, process_failed_,
      resource_requested_, download_starting_;
};

// Owns its WebView and shares its parent window. After Close, put_IsVisible, put_Bounds, MoveFocus
// and get_CoreWebView2 fail with ERROR_INVALID_STATE.
class Controller final : public Object<Stub_ICoreWebView2Controller2, ICoreWebView2Controller2,
                                       ICoreWebView2Controller> {
 public:
  // The web view is made together with the controller.
  explicit Controller(HWND parent) : parent_(parent), web_view_(make<WebView>(parent)) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // Whether the parent is minimized is logged, so the log shows visibility changes made while
    // the window is iconic.
    note_call("ICoreWebView2Controller::put_IsVisible",
              "value=" + std::to_string(visible) + " iconic=" + std::to_string(IsIconic(parent_)));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    RECT client{};
    // The parent's client rectangle is logged next to the requested bounds, so a test can compare
    // the two.
    GetClientRect(parent_, &client);
    note_call("ICoreWebView2Controller::put_Bounds",
              "bounds=" + rect_text(bounds) + " client=" + rect_text(client));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    note_call("ICoreWebView2Controller::MoveFocus", "reason=" + std::to_string(reason));
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    note_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    note_call("ICoreWebView2Controller::Close");
    // The web view would be torn down under its own handler, which is still on the stack.
    if (web_view_->raising()) log("violation", "Close inside a handler of its own web view");
    // The violation is only logged. A first Close still goes ahead, and a repeated one does
    // nothing more and succeeds.
    if (closed_) return S_OK;
    closed_ = true;
    web_view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    note_call("ICoreWebView2Controller::get_CoreWebView2");
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return web_view_.CopyTo(web_view);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
    *colour = colour_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    char text[16];
    // Formats ARGB as eight hex digits: A=255, R=0, G=128, B=255 gives "FF0080FF".
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", colour.A, colour.R, colour.G, colour.B);
    note_call("ICoreWebView2Controller2::put_DefaultBackgroundColor", std::string("argb=") + text);
    colour_ = colour;
    return S_OK;
  }

 private:
  HWND parent_;
  ComPtr<WebView> web_view_;
  bool closed_ = false;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  // Opaque white until the program sets another colour.
  COREWEBVIEW2_COLOR colour_{255, 255, 255, 255};
};

// The program's main window on this thread: the first visible top-level one.
HWND program_window() {
  // Stays null when the thread has no visible unowned window.
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        // Invisible and owned windows are skipped. Returning FALSE stops the enumeration at the
        // first match.
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Makes controllers for the program's windows and the responses its request handlers return.
class Environment final : public Object<Stub_ICoreWebView2Environment, ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    note_call("ICoreWebView2Environment::CreateCoreWebView2Controller");
    const Failure failure = scenario().controller;
    // A "fail-now" controller failure is returned by the call itself, and no completion follows.
    if (failure.now && FAILED(failure.result)) return failure.result;
    // Posted, not sent: the message loop handles the close later, possibly before the queued
    // completion runs, which then finds the window gone.
    if (scenario().close_during == "controller") PostMessageW(parent, WM_CLOSE, 0, 0);
    HandlerRef done(handler);
    ComPtr<Environment> self(this);
    later(this, [self, done, parent, failure] {
      ComPtr<Controller> controller;
      HRESULT result = failure.result;
      // A parent destroyed meanwhile turns the result into ERROR_INVALID_WINDOW_HANDLE, whatever
      // the scenario said.
      if (!IsWindow(parent)) {
        result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
      } else if (SUCCEEDED(result)) {
        // A failed result leaves `controller` null, and the program receives that null.
        controller = make<Controller>(parent);
      }
      log("controller-created", "result=" + hex(result));
      call_program("CreateCoreWebView2ControllerCompleted", [&] {
        return done.as<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>()->Invoke(
            result, controller.Get());
      });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    note_call("ICoreWebView2Environment::CreateWebResourceResponse");
    if (response == nullptr) return E_POINTER;
    // The Response's ComPtr member takes its own reference to the content stream.
    return make<Response>(content, status, utf8(reason), utf8(headers)).CopyTo(response);
  }
};

// ---- The scenario's steps, one at a time from the message loop -------------------------------

void run_step(const ComPtr<WebView>& web_view, HWND parent, size_t index);

// Queues the step at `index`: for the next turn of the message loop when `delay` is 0, otherwise
// after `delay`. Either way the program's own messages run between steps.
void next_step(const ComPtr<WebView>& web_view, HWND parent, size_t index, UINT delay) {
  auto go = [web_view, parent, index] { run_step(web_view, parent, index); };
  if (delay == 0) {
    later(nullptr, go);
  } else {
    after(delay, go);
  }
}

// Runs one step and then schedules the next, so steps run strictly in order and an unknown verb
// does not end the scenario.
void run_step(const ComPtr<WebView>& web_view, HWND parent, size_t index) {
  const auto& steps = scenario().steps;
  // Past the last step the chain ends; no further step is scheduled.
  if (index >= steps.size()) {
    log("scenario done");
    return;
  }
  const Step& step = steps[index];
  log("step", step.line);
  UINT delay = 0;
  // The first word, or empty for a step without one.
  const std::string arg = step.words.empty() ? std::string() : step.words[0];
  if (step.verb == "request") {
    // fixed_words makes sure two entries exist here, though either may be empty.
    web_view->request(step.words[0], step.words[1]);
  } else if (step.verb == "message") {
    web_view->message(arg, step.rest, true);
  } else if (step.verb == "message-json") {
    web_view->message(arg, step.rest, false);
  } else if (step.verb == "document") {
    web_view->new_document(arg);
  } else if (step.verb == "download") {
    web_view->download(arg);
  } else if (step.verb == "download-end") {
    // The 1-based number of the download that completes.
    web_view->finish_download(static_cast<size_t>(std::stoul(arg)));
  } else if (step.verb == "new-window") {
    web_view->new_window(arg);
  } else if (step.verb == "close-request") {
    web_view->close_requested();
  } else if (step.verb == "process-failed") {
    // "browser" means the browser process exited; any other word, or none, means the render
    // process.
    web_view->process_failed(arg == "browser"
                                 ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                 : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  } else if (step.verb == "minimize") {
    ShowWindow(parent, SW_MINIMIZE);
  } else if (step.verb == "restore") {
    ShowWindow(parent, SW_RESTORE);
  } else if (step.verb == "focus-host") {
    // Away first: a window that has the focus already gets no WM_SETFOCUS.
    SetFocus(nullptr);
    SetFocus(parent);
  } else if (step.verb == "activate") {
    // Sent, not posted, so the program handles the activation before the next step is queued.
    SendMessageW(parent, WM_ACTIVATE, WA_ACTIVE, 0);
  } else if (step.verb == "window") {
    // Logs the client rectangle, the restored placement, the monitor's work area, the show state
    // and the DPI.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(parent, &placement);
    RECT client{};
    GetClientRect(parent, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Falls back to the primary monitor when the window is on none.
    GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTOPRIMARY), &monitor);
    log("window",
        "client=" + rect_text(client) + " restored=" + rect_text(placement.rcNormalPosition) +
            " work=" + rect_text(monitor.rcWork) + " show=" + std::to_string(placement.showCmd) +
            " dpi=" + std::to_string(GetDpiForWindow(parent)));
  } else if (step.verb == "wait") {
    // This step does nothing but hold back the next one by its number.
    delay = static_cast<UINT>(std::stoul(arg));
  } else if (step.verb == "close-window") {
    // Posted: the window closes when the loop reaches the message, while the next step is already
    // queued.
    PostMessageW(parent, WM_CLOSE, 0, 0);
  } else {
    log("step unknown", quoted(step.verb));
  }
  next_step(web_view, parent, index + 1, delay);
}

// Starts the chain; the first Navigate calls this once.
void run_steps(ComPtr<WebView> web_view, HWND parent) { run_step(web_view, parent, 0); }

}  // namespace
}  // namespace standin

using namespace standin;

// Reports the engine version, or the scenario's version failure. "version missing" gives
// ERROR_FILE_NOT_FOUND.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  note_call("GetAvailableCoreWebView2BrowserVersionString");
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  // The out value is already null, so every failure leaves it null.
  if (scenario().version_missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (FAILED(scenario().version_failure)) return scenario().version_failure;
  return copy_out("120.0.0.0 stand-in", version);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  note_call("CreateCoreWebView2EnvironmentWithOptions",
            "browser_folder=" + quoted(utf8(browser_folder)) + " user_data=" +
                quoted(utf8(user_data_folder)) + " options=" + std::to_string(options != nullptr) +
                " background=" + environment_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR"));
  // The call is logged even when it then refuses a null handler.
  if (handler == nullptr) return E_POINTER;
  const Failure failure = scenario().environment;
  if (failure.now && FAILED(failure.result)) return failure.result;
  if (scenario().close_during == "environment") {
    // Posted only if a visible top-level window exists; the completion is queued either way.
    if (const HWND window = program_window()) PostMessageW(window, WM_CLOSE, 0, 0);
  }
  HandlerRef done(handler);
  // The completion arrives later. On failure it carries the scenario's code and a null
  // environment.
  later(nullptr, [done, failure] {
    ComPtr<Environment> environment;
    if (SUCCEEDED(failure.result)) environment = make<Environment>();
    log("environment-created", "result=" + hex(failure.result));
    call_program("CreateCoreWebView2EnvironmentCompleted", [&] {
      return done.as<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>()->Invoke(
          failure.result, environment.Get());
    });
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) log("loaded");
  // A non-null reserved value at detach means the process is ending rather than the library being
  // unloaded; only then is the exit reported.
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) report_exit();
  return TRUE;
}
