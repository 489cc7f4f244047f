// Keys, clicks and the clipboard as a person uses them, and pictures of the
// web view.
#include "webview/harness_internal.h"

#include <cairo.h>

#include <algorithm>

namespace orvane::shell::testing {
namespace {

// Event times follow the clock, as a person's do: a pause in typing is one
// of them. Keys never run ahead of it; a click comes at least a second after
// the one before, so that two at one point are never taken for a double click.
guint32 clock_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

guint32 key_time() {
  static guint32 last = 0;
  last = std::max(last, clock_time());
  return last;
}

guint32 click_time() {
  static guint32 last = 0;
  last = std::max(last + 1000, clock_time());
  return last;
}

// The clipboard's content while a paste runs.
struct ClipboardContent {
  std::string html;
  std::string text;
};
enum ClipboardTarget : guint { kHtml, kText };

void clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* content = static_cast<const ClipboardContent*>(owner);
  if (info == kHtml) {
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(data, content->text.data(), static_cast<gint>(content->text.size()));
  }
}

void clipboard_clear(GtkClipboard*, gpointer owner) { delete static_cast<ClipboardContent*>(owner); }

}  // namespace

void detail::send_key(GtkWindow* window, guint keyval, guint modifiers) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  if (target == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(target);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.time = key_time();
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.length = 0;
    event->key.string = g_strdup("");
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// ---- Input ----

void WebviewHarness::press_key(unsigned keyval, unsigned modifiers) {
  gtk_widget_grab_focus(GTK_WIDGET(view()));
  detail::send_key(window(), keyval, modifiers);
}

void WebviewHarness::type_text(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    press_key(c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(c));
  }
}

void WebviewHarness::click(double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view());
  GdkWindow* target = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  const guint32 time = click_time();

  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  motion->motion.window = GDK_WINDOW(g_object_ref(target));
  motion->motion.time = time;
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = root_x;
  motion->motion.y_root = root_y;
  gdk_event_set_device(motion, pointer);
  gtk_main_do_event(motion);
  gdk_event_free(motion);

  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.time = time + (type == GDK_BUTTON_RELEASE ? 50 : 0);
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void WebviewHarness::paste(const std::string& html, const std::string& text) {
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/html"), 0, kHtml},
      {const_cast<gchar*>("UTF8_STRING"), 0, kText},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText},
      {const_cast<gchar*>("TEXT"), 0, kText},
  };
  GtkClipboard* clipboard =
      gtk_clipboard_get_for_display(gtk_widget_get_display(GTK_WIDGET(view())), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), clipboard_get, clipboard_clear,
                              new ClipboardContent{html, text});
  press_key(GDK_KEY_v, GDK_CONTROL_MASK);
}

Result<Snapshot> WebviewHarness::snapshot(Duration timeout) {
  struct Taken {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
  };
  auto taken = std::make_shared<Taken>();
  webkit_web_view_get_snapshot(
      view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Taken>> t(static_cast<std::shared_ptr<Taken>*>(data));
        GError* error = nullptr;
        (*t)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          (*t)->error = error->message;
          g_error_free(error);
        }
        (*t)->done = true;
      },
      new std::shared_ptr<Taken>(taken));
  if (!pump_until([&] { return taken->done; }, timeout)) return Error{"no snapshot in time"};
  if (!taken->surface) return Error{"no snapshot: " + taken->error};
  cairo_surface_t* surface = taken->surface;
  cairo_surface_flush(surface);
  Snapshot out;
  out.width = cairo_image_surface_get_width(surface);
  out.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::copy(row, row + out.width, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace orvane::shell::testing
