// Owners for the GLib, GObject, GTK and WebKit resources of the backend, so
// nothing is released, and no reference is taken or dropped, by hand.
//
// A handle owns one reference (or the one allocation) and releases it when it
// goes. `adopt` is implicit in the constructor (the handle takes a reference
// the caller already holds, as from a `_new` function); `retain` takes a new
// reference to an object that someone else owns (a `transfer none` answer),
// and `sink` takes the floating reference of a new widget, or adds one to a
// widget that already has its owner (a top-level window).
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace vantrel::host::gtk {

// Calls Release on a non-null pointer: the deleter of every handle below.
template <class T, auto Release>
struct Releaser {
  void operator()(T* p) const noexcept {
    if (p) Release(p);
  }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, Releaser<T, Release>>;

template <class T>
using GObjectPtr = Handle<T, g_object_unref>;

inline void free_string_list(GSList* list) { g_slist_free_full(list, g_free); }

using GCharPtr = Handle<gchar, g_free>;
using GErrorPtr = Handle<GError, g_error_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
// A list of strings that owns its strings.
using GStringListPtr = Handle<GSList, free_string_list>;

// A class structure, kept initialised (its signals exist) while held.
using TypeClassPtr = Handle<void, g_type_class_unref>;

// GTK's and WebKit's boxed types.
using PaperSizePtr = Handle<GtkPaperSize, gtk_paper_size_free>;
using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ScriptMessageReplyPtr = Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ApplicationInfoPtr = Handle<WebKitApplicationInfo, webkit_application_info_unref>;
using SoupMessageHeadersPtr = Handle<SoupMessageHeaders, soup_message_headers_unref>;

// A new reference to an object owned elsewhere (null stays null).
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}
inline ScriptMessageReplyPtr retain(WebKitScriptMessageReply* reply) {
  return ScriptMessageReplyPtr(reply ? webkit_script_message_reply_ref(reply) : nullptr);
}

// The caller's reference to a new widget: the floating one, taken over, or a
// new one where GTK already owns the widget (a top-level window).
template <class T>
GObjectPtr<T> sink(T* widget) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(widget)));
}

}  // namespace vantrel::host::gtk
