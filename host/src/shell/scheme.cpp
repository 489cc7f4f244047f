// The page origin: every request of the web view under app://localhost but
// the bridge's calls is answered from the embedded assets. The decoding runs
// on a worker thread; the response is finished on the main thread, where
// WebKit calls belong.
#include "assets/asset_server.h"
#include "base/page_origin.h"
#include "shell/internal.h"

#include <libsoup/soup.h>

namespace orvane::shell {
namespace {

struct Job {
  std::string address;  // whole: serve_asset cuts the query and fragment itself
  const assets::AssetSource* assets;
};

void serve_on_worker(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  const auto* job = static_cast<const Job*>(task_data);
  auto* response = new assets::AssetResponse(assets::serve_asset(job->address, *job->assets));
  g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<assets::AssetResponse*>(p); });
}

void finish_on_main(GObject*, GAsyncResult* result, gpointer data) {
  guarded("the page scheme", [&] {
    GObjectPtr<WebKitURISchemeRequest> request(WEBKIT_URI_SCHEME_REQUEST(data));
    std::unique_ptr<assets::AssetResponse> response(
        static_cast<assets::AssetResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    if (!response) return;

    // The bytes move into a GBytes that frees them when WebKit is done.
    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               body);
    const gsize size = g_bytes_get_size(bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response->status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response->headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    const std::string type(response->header("Content-Type"));
    if (!type.empty()) webkit_uri_scheme_response_set_content_type(reply.get(), type.c_str());
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
  });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  App::State& app = *static_cast<App::State*>(data);
  if (is_call_request(request)) {
    guarded("the command bridge", [&] { answer_call(request, app); });
    return;
  }
  guarded("the page scheme", [&] {
    auto* job = new Job{webkit_uri_scheme_request_get_uri(request), app.context.assets.get()};
    GTask* task = g_task_new(nullptr, nullptr, finish_on_main, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, serve_on_worker);
    g_object_unref(task);
  });
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, App::State& app) {
  const std::string scheme(base::page_scheme);
  // The app's state outlives its web context.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace orvane::shell
