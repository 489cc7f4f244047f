// The clipboard's markup as the other program gave it. Reading HTML from
// the clipboard, WebKit first renders it in a page of its own and writes it
// out again with every computed style inline (black text on the dark theme),
// and that page's process crashes on some links (rel=modulepreload). The
// page cleans markup from outside itself, as it cleans an opened file, so it
// asks here instead.
#include "shell/internal.h"

#include <memory>

namespace orvane::shell {
namespace {

using Json = nlohmann::ordered_json;

// The selection's bytes as UTF-8: some programs write HTML as UTF-16 with a
// byte order mark.
std::string as_utf8(const guchar* data, gint length) {
  if (data == nullptr || length <= 0) return {};
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::string_view raw(bytes, static_cast<std::size_t>(length));
  const char* from = raw.starts_with("\xFF\xFE") ? "UTF-16LE" : raw.starts_with("\xFE\xFF") ? "UTF-16BE" : nullptr;
  if (from == nullptr) return std::string(raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw);
  gsize written = 0;
  gchar* converted = g_convert(bytes + 2, length - 2, "UTF-8", from, nullptr, &written, nullptr);
  if (converted == nullptr) return {};
  std::string out(converted, written);
  g_free(converted);
  return out;
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<commands::CommandReply> reply(static_cast<commands::CommandReply*>(data));
  guarded("the clipboard", [&] {
    const std::string markup = selection == nullptr ? std::string()
                                                    : as_utf8(gtk_selection_data_get_data(selection),
                                                              gtk_selection_data_get_length(selection));
    reply->reply_ok(markup.empty() ? std::string("null")
                                   : Json(markup).dump(-1, ' ', false, Json::error_handler_t::replace));
  });
}

}  // namespace

bool answer_clipboard_command(WindowState* window, std::string_view name, const std::string& args,
                              commands::CommandReply& reply) {
  if (name != "read_clipboard_markup") return false;
  // {"primary": true}: the selection a middle click pastes.
  const Json parsed = Json::parse(args, nullptr, false);
  const bool primary = parsed.is_object() && parsed.contains("primary") && parsed["primary"] == true;
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(window->window.view),
                                                     primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"), on_contents,
                                 new commands::CommandReply(std::move(reply)));
  return true;
}

}  // namespace orvane::shell
