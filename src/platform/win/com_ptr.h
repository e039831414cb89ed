// Owning pointers for COM objects, and COM handler objects made from C++ functions.
#pragma once

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "platform/win/webview2_sdk.h"

namespace velkin::platform::win {

template <typename T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

namespace detail {

template <typename Method>
struct InvokeSignature;

template <typename Interface, typename... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;

  // One handler object: a reference count and the function. The web view keeps it alive for
  // as long as it may still call it.
  class Handler final : public Interface {
   public:
    explicit Handler(Function function) : function_(std::move(function)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references_;
      if (left == 0) std::unique_ptr<Handler> last(this);
      return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
      if (object == nullptr) return E_POINTER;
      if (IsEqualIID(id, __uuidof(Interface)) || IsEqualIID(id, IID_IUnknown)) {
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    std::atomic<ULONG> references_{1};
    Function function_;
  };
};

}  // namespace detail

// A handler object of the SDK's `Interface` (one with a single Invoke method) that calls
// `function` with Invoke's arguments.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(Function function) {
  using Signature = detail::InvokeSignature<decltype(&Interface::Invoke)>;
  using Handler = typename Signature::Handler;
  ComPtr<Interface> handler;
  // The object starts with one reference, which the ComPtr takes over.
  handler.Attach(
      std::make_unique<Handler>(typename Signature::Function(std::move(function))).release());
  return handler;
}

}  // namespace velkin::platform::win
