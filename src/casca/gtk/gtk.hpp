// GTK, GLib and WebKitGTK behind our handle idiom. Only include this header from .cpp files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace qv::casca::gtk {

struct LiberarObjeto {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, LiberarObjeto>;

// Takes a new reference to `p` (for objects borrowed from a signal).
template <class T>
GObjectPtr<T> referenciar(T* p) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(p)));
}

struct LiberarResposta {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using RespostaPtr = std::unique_ptr<WebKitScriptMessageReply, LiberarResposta>;

struct LiberarErro {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, LiberarErro>;

struct LiberarTexto {
  void operator()(gchar* t) const { g_free(t); }
};
using GTextoPtr = std::unique_ptr<gchar, LiberarTexto>;

struct LiberarBytes {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, LiberarBytes>;

struct LiberarCabecalhos {
  void operator()(SoupMessageHeaders* h) const { soup_message_headers_unref(h); }
};
using CabecalhosPtr = std::unique_ptr<SoupMessageHeaders, LiberarCabecalhos>;

}  // namespace qv::casca::gtk
