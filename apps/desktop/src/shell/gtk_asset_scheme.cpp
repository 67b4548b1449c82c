// Serves the stored page files under corvane://app/. Each response carries the file's
// MIME type (UTF-8 declared for text) and the content security policy as a header, so
// the policy holds for every document without a <meta> tag in the page.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app_uri.h"
#include "gtk_internal.h"
#include "mime.h"

namespace corvane::gtk {
namespace {

// Handed to serve as user data for every request. The destroy notify given in
// register_asset_scheme deletes it, so it lives as long as that registration.
struct Scheme {
  AssetTable assets;
  // When empty, serve sends no Content-Security-Policy header.
  std::string csp;
};

// Ends the request as a GIO error carrying `text`. It is used both for a URI with no matching
// asset and for a stored file that fails to decompress.
void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// For each request, the URI goes through asset_path_of and then find_asset. A URI without an asset
// path and a path not in the table both end as NOT_FOUND. A stored file that decompress_asset
// rejects ends as FAILED.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Scheme& scheme = *static_cast<const Scheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string_view> path = asset_path_of(uri != nullptr ? uri : "");
  const Asset* asset = path ? find_asset(scheme.assets, *path) : nullptr;
  if (asset == nullptr) {
    fail(request, G_IO_ERROR_NOT_FOUND, std::string(uri != nullptr ? uri : "") + ": no such page file");
    return;
  }
  std::optional<std::string> bytes = decompress_asset(*asset);
  if (!bytes) {
    fail(request, G_IO_ERROR_FAILED, std::string(asset->path) + ": the stored file is damaged");
    return;
  }

  // The bytes move to the heap so the GBytes can point into them without a copy. Its free function
  // deletes the string when the last reference, held by the stream or the response, is released.
  auto* body = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  // The response holds the stream and the stream holds the bytes, so these local references can be
  // dropped now.
  g_bytes_unref(gbytes);
  g_object_unref(stream);

  std::string content_type(asset->mime_type);
  // Example: an asset typed text/css goes out as "text/css; charset=utf-8", while image/png is
  // sent unchanged.
  if (is_text_mime_type(content_type)) content_type += "; charset=utf-8";
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!scheme.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", scheme.csp.c_str());
  // nosniff tells the engine to use the declared type and not guess one from the bytes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

// Registers serve under kAppScheme, then marks the scheme secure with the context's security
// manager, so pages served from it count as a secure origin.
void register_asset_scheme(WebKitWebContext* context, AssetTable assets, std::string csp) {
  const std::string scheme_name(kAppScheme);
  auto* scheme = new Scheme{assets, std::move(csp)};
  webkit_web_context_register_uri_scheme(context, scheme_name.c_str(), serve, scheme,
                                         [](gpointer p) { delete static_cast<Scheme*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme_name.c_str());
}

}  // namespace corvane::gtk
