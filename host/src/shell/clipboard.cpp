// The markup of the clipboard and of a drop as the other program gave it.
// Reading HTML from the clipboard or a drop, WebKit first renders it in a
// page of its own and writes it out again with every computed style inline
// (black text on the dark theme, a style sheet's colours on every run), and
// that page's process crashes on some links (rel=modulepreload). The page
// cleans markup from outside itself, as it cleans an opened file, so it asks
// here instead.
#include "base/utf8.h"
#include "shell/internal.h"

#include <memory>

namespace orvane::shell {
namespace {

using Json = nlohmann::ordered_json;

// The selection's markup as UTF-8; empty for none, which the page answers
// with the plain text.
std::string markup_of(GtkSelectionData* selection) {
  const guchar* data = selection == nullptr ? nullptr : gtk_selection_data_get_data(selection);
  const gint length = selection == nullptr ? 0 : gtk_selection_data_get_length(selection);
  if (data == nullptr || length <= 0) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return base::markup_as_utf8(bytes).value_or(std::string());
}

// The reply for markup: a JSON text, or null for none.
std::string markup_reply(const std::string& markup) {
  return markup.empty() ? std::string("null") : Json(markup).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<commands::CommandReply> reply(static_cast<commands::CommandReply*>(data));
  guarded("the clipboard", [&] { reply->reply_ok(markup_reply(markup_of(selection))); });
}

// A drag over the web view: WebKit asks for each of its types as it enters
// (text/html among them) and takes them for the drop, so the drag's own
// bytes pass here on their way.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer data) {
  DropMarkup& drop = static_cast<WindowState*>(data)->drop;
  if (drag != drop.drag) {
    forget_drop_markup(drop);
    drop.drag = GDK_DRAG_CONTEXT(g_object_ref(drag));
  } else if (drop.forget_idle != 0) {  // back after a leave
    g_source_remove(drop.forget_idle);
    drop.forget_idle = 0;
  }
  return FALSE;  // the web view's own handler answers
}

void on_drag_data_received(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
  DropMarkup& drop = static_cast<WindowState*>(data)->drop;
  if (drag != drop.drag || gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string("text/html")) {
    return;
  }
  guarded("a drop", [&] {
    drop.markup = markup_of(selection);
  });
}

gboolean forget_unless_dropped(gpointer data) {
  DropMarkup& drop = static_cast<WindowState*>(data)->drop;
  drop.forget_idle = 0;
  if (!drop.dropped) forget_drop_markup(drop);
  return G_SOURCE_REMOVE;
}

// GTK sends a leave right before the drop too: whether the drag was dropped
// is known once the event that sent it has been handled.
void on_drag_leave(GtkWidget*, GdkDragContext* drag, guint, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  if (drag != window->drop.drag || window->drop.forget_idle != 0) return;
  window->drop.forget_idle = g_idle_add(forget_unless_dropped, window);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer data) {
  DropMarkup& drop = static_cast<WindowState*>(data)->drop;
  if (drag == drop.drag) drop.dropped = true;
  return FALSE;  // the web view's own handler drops
}

}  // namespace

void keep_drop_markup(WindowState* window) {
  // Before the web view's own handlers, which it connects after.
  GtkWidget* view = GTK_WIDGET(window->window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), window);
}

void forget_drop_markup(DropMarkup& drop) {
  if (drop.forget_idle != 0) g_source_remove(drop.forget_idle);
  if (drop.drag != nullptr) g_object_unref(drop.drag);
  drop = DropMarkup{};
}

bool answer_clipboard_command(WindowState* window, std::string_view name, const std::string& args,
                              commands::CommandReply& reply) {
  if (name == "read_drop_markup") {
    // The last drop's, once: a drop that the page never asked about is not
    // given to a later one.
    DropMarkup& drop = window->drop;
    reply.reply_ok(markup_reply(drop.dropped ? drop.markup : std::string()));
    forget_drop_markup(drop);
    return true;
  }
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
