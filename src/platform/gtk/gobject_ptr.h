// Owning pointer for GObject references.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace velkin::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Hands a heap object to a C callback as its user data; the matching free function is
// `destroy_user_data<T>`. The object is owned by the callback registration from then on.
template <typename T, typename... Args>
gpointer make_user_data(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}

template <typename T>
void destroy_user_data(gpointer data) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}

}  // namespace velkin::platform::gtk
