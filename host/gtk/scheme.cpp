// The app's own scheme: vantrel://localhost/<path> answered from the
// embedded documents with the document path rules.
#include <string>

#include "host/documents.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel::host::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (uri.rfind(kAppOrigin, 0) != 0) {
    finish_with_error(request, "only " + std::string(kAppOrigin) + " is served");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto document = load_document(platform->assets(), path ? path : "/");
  if (!document) {
    finish_with_error(request, document.error());
    return;
  }
  // The stream owns the text through a GBytes that frees it.
  auto* text = new std::string(std::move(document->bytes));
  const auto size = static_cast<gint64>(text->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  const std::string type(document->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : document_headers()) {
    soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_scheme(WebKitWebContext* context, GtkPlatform& platform) {
  webkit_web_context_register_uri_scheme(context, "vantrel", on_request, &platform, nullptr);
}

}  // namespace vantrel::host::gtk
