// The app's own scheme: vantrel://localhost/<path> answered from the
// embedded documents with the document path rules.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/documents.h"
#include "host/gtk/connect.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_platform.h"

namespace vantrel::host::gtk {
namespace {

// Every refusal here goes out as the same not-found I/O error, so the page sees a failed load and
// only the message tells the cases apart. The error stays owned by this function and is freed on
// return.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers `request` with `body` of the media type `type`, the document
// headers and no caching.
void finish_with_body(WebKitURISchemeRequest* request, std::string body, const std::string& type) {
  // The stream owns the text through a GBytes that frees it.
  auto text = std::make_unique<std::string>(std::move(body));
  // Pointer and length are read before the release below, which leaves `text` null; arguments have
  // no fixed evaluation order, so reading them inside the call could go through that null. The
  // string is already on the heap because moving a short string can change the address of its
  // characters.
  const gpointer data = text->data();
  const gsize length = text->size();
  // The free function gets the string object, not its characters, so the delete matches the
  // allocation. The bytes may be read long after this function has returned.
  GBytesPtr bytes(g_bytes_new_with_free_func(
      data, length, [](gpointer p) { delete static_cast<std::string*>(p); }, text.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_append(headers.get(), "Content-Type", type.c_str());
  soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
  for (const auto& [name, value] : document_headers()) {
    soup_message_headers_append(headers.get(), std::string(name).c_str(),
                                std::string(value).c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A long reply of the bridge (bridge.cpp), read once by the view's own page.
void serve_reply(WebKitURISchemeRequest* request, std::string_view token, GtkPlatform& platform) {
  // The view is compared first because take() removes the reply: a request from a different view
  // must not use it up. A second read of the same token finds nothing and ends in the error below.
  auto text = webkit_uri_scheme_request_get_web_view(request) == platform.view()
                  ? platform.held_replies().take(token)
                  : std::nullopt;
  if (!text) {
    finish_with_error(request, "no such reply");
    return;
  }
  finish_with_body(request, std::move(*text), "application/json; charset=utf-8");
}

void on_request(WebKitURISchemeRequest* request, std::span<const Asset> assets,
                GtkPlatform& platform) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  if (uri.rfind(kAppOrigin, 0) != 0) {
    finish_with_error(request, "only " + std::string(kAppOrigin) + " is served");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "/";
  // Reply paths are picked out before the document lookup, and what follows the prefix is the
  // token.
  if (path.starts_with(kReplyPath)) {
    serve_reply(request, path.substr(std::string_view(kReplyPath).size()), platform);
    return;
  }
  auto document = load_document(assets, path);
  if (!document) {
    finish_with_error(request, document.error());
    return;
  }
  finish_with_body(request, std::move(document->bytes), std::string(document->mime_type));
}

}  // namespace

// The callback keeps `platform` by reference, so the platform must outlive the requests this
// context serves. The assets are asked for once, at registration.
void register_scheme(WebKitWebContext* context, GtkPlatform& platform) {
  pass_callback(
      [assets = platform.assets(), &platform](WebKitURISchemeRequest* request) {
        on_request(request, assets, platform);
      },
      [context](WebKitURISchemeRequestCallback serve, gpointer data, GDestroyNotify destroy) {
        webkit_web_context_register_uri_scheme(context, "vantrel", serve, data, destroy);
      });
}

}  // namespace vantrel::host::gtk
