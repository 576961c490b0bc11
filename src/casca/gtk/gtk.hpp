// GTK, GLib and WebKitGTK behind our handle idiom. Only include this header from .cpp files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "patcher/base/handle.hpp"

namespace qv::casca::gtk {

template <class T>
using GObjectPtr = handle<T, g_object_unref>;

// Takes a new reference to `p` (for objects borrowed from a signal).
template <class T>
GObjectPtr<T> referenciar(T* p) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(p)));
}

using RespostaPtr = handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ScriptPtr = handle<WebKitUserScript, webkit_user_script_unref>;
using GErrorPtr = handle<GError, g_error_free>;
using GTextoPtr = handle<gchar, g_free>;
using GBytesPtr = handle<GBytes, g_bytes_unref>;
using CabecalhosPtr = handle<SoupMessageHeaders, soup_message_headers_unref>;

}  // namespace qv::casca::gtk
