// Small owners for GLib and GObject resources, so nothing is released by hand.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vantrel::host::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
// A list of strings that owns its strings.
struct GStringListFree {
  void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GStringListPtr = std::unique_ptr<GSList, GStringListFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace vantrel::host::gtk
