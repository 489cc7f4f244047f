// Keys, clicks and the clipboard as a person uses them, and pictures of the
// web view.
#include "webview/harness_internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace orvane::shell::testing {
namespace {

// Event times follow the clock, as a person's do: a pause in typing is one
// of them. Keys never run ahead of it; a click comes at least a second after
// the one before, so that two at one point are never taken for a double click.
guint32 clock_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

// Keeps a static last time that never goes back, so each key's time is the clock's reading, or the
// last stamp should the clock read less.
guint32 key_time() {
  static guint32 last = 0;
  last = std::max(last, clock_time());
  return last;
}

// Each click comes at least a second after the last. With the last click at 5000 ms and the clock
// at 5200, the next gets 6000; with the clock at 7000, it gets 7000.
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
// Info codes of the targets that paste registers; clipboard_get switches on them.
enum ClipboardTarget : guint { kHtml, kText };

// HTML is handed over as raw 8-bit bytes under text/html. Every text target goes through set_text,
// which GTK converts to the requested text format.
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

// GTK calls this when the clipboard gets new content or is cleared, and it frees the content that
// paste allocated.
void clipboard_clear(GtkClipboard*, gpointer owner) { delete static_cast<ClipboardContent*>(owner); }

}  // namespace

// Builds press and release events as a keyboard would send them to the window's GdkWindow; an
// unrealized window has none and gets nothing. The hardware keycode and group come from the
// keymap's first entry for the keyval, or 0 when the keymap has none. Each event holds its own
// window reference, which gdk_event_free drops along with the empty string.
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
  // Focuses the view first, because the window passes key events to its focus widget and the key
  // must reach the page.
  gtk_widget_grab_focus(GTK_WIDGET(view()));
  detail::send_key(window(), keyval, modifiers);
}

// Newline and backspace are sent as the Return and BackSpace keys. Every other character is sent
// as the keyval of its code point, one press_key per character.
void WebviewHarness::type_text(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    press_key(c == '\n' ? GDK_KEY_Return : c == '\b' ? GDK_KEY_BackSpace : gdk_unicode_to_keyval(c));
  }
}

namespace {

// Sends one motion event carrying both window and root coordinates, so the page sees the pointer
// arrive there.
void send_motion(GdkWindow* target, GdkDevice* pointer, double x, double y, int root_x, int root_y, guint32 time) {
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
}

}  // namespace

// Takes a click time, so a click that follows a hover comes at least a second after it.
void WebviewHarness::hover(double x, double y) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view()));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  send_motion(target, pointer, x, y, root_x, root_y, click_time());
}

// Moves the pointer to the point first, then presses button 1 and releases it 50 ms later. The
// release carries BUTTON1_MASK because the button is still down when it starts.
void WebviewHarness::click(double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view());
  GdkWindow* target = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  const guint32 time = click_time();
  send_motion(target, pointer, x, y, root_x, root_y, time);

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

// Offers the HTML under text/html and the text under three text target names, then presses Ctrl+V
// in the view. The clipboard owns the new ClipboardContent until clipboard_clear frees it, which
// also happens to the previous paste's content when this one replaces it.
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

namespace {

// Another program's drag, as the X server carries it: a client of its own
// that offers the bytes by the drag-and-drop protocol of X (XDND) and
// answers the web view's requests for them. Its own pointer never moves:
// the protocol's messages carry the places.
class XdndSource {
 public:
  // Creates a 1×1 window of its own outside the screen, never mapped, and makes it own
  // XdndSelection, so the web view's requests for the dragged bytes come to this client.
  XdndSource(Display* x, std::string html, std::string text) : x_(x), html_(std::move(html)), text_(std::move(text)) {
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), -10, -10, 1, 1, 0, 0, 0);
    for (auto [atom, name] : {std::pair{&selection_, "XdndSelection"}, {&enter_, "XdndEnter"},
                              {&position_, "XdndPosition"}, {&status_, "XdndStatus"}, {&leave_, "XdndLeave"},
                              {&drop_, "XdndDrop"}, {&finished_, "XdndFinished"}, {&copy_, "XdndActionCopy"},
                              {&aware_, "XdndAware"}, {&html_type_, "text/html"},
                              {&utf8_text_, "text/plain;charset=utf-8"}, {&plain_text_, "text/plain"}}) {
      *atom = XInternAtom(x_, name, False);
    }
    XSetSelectionOwner(x_, selection_, window_, CurrentTime);
    XFlush(x_);
  }
  ~XdndSource() {
    if (target_ != None && !dropped_) leave();  // a drop that failed on its way leaves the web view as before
    XCloseDisplay(x_);  // the window and the selection go with it
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // The protocol's version that the window takes, 0 when it takes no drops.
  long version_of(::Window target) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Reads one item of the target's XdndAware property. Xlib returns 32-bit items as longs, hence
    // the unsigned long read, and versions above 5 are capped at 5.
    const int read = XGetWindowProperty(x_, target, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
    if (read == Success && data != nullptr && count == 1 && format == 32) {
      version = std::min(5L, static_cast<long>(*reinterpret_cast<unsigned long*>(data)));
    }
    if (data != nullptr) XFree(data);
    return version;
  }

  // XdndEnter carries the version in the top byte of its second long (version 5 gives 0x05000000)
  // and up to three types in the last three longs. The HTML type is None when no HTML is given.
  void enter(::Window target, long version) {
    target_ = target;
    const long html = html_.empty() ? None : static_cast<long>(html_type_);
    send(enter_, {static_cast<long>(window_), version << 24, static_cast<long>(utf8_text_),
                  static_cast<long>(plain_text_), html});
  }
  // Resets the status count so that answered reports only a reply to this position. The root point
  // is packed with x high and y low, so (300, 200) gives 0x012C00C8; the action asked for is copy.
  void move_to(int root_x, int root_y) {
    statuses_ = 0;
    send(position_, {static_cast<long>(window_), 0, (static_cast<long>(root_x) << 16) | (root_y & 0xFFFF), CurrentTime,
                     static_cast<long>(copy_)});
  }
  // Marks the drop so the destructor sends no leave afterwards.
  void drop() {
    dropped_ = true;
    send(drop_, {static_cast<long>(window_), 0, CurrentTime, 0, 0});
  }

  // Answers what has come from the X server; true once the target answered
  // the last position (`accepted`: and takes the drop there).
  bool answered(bool* accepted) {
    serve();
    *accepted = accepted_;
    return statuses_ > 0;
  }
  bool finished() {
    serve();
    return finished_seen_;
  }
  bool markup_asked() const { return markup_asked_; }

 private:
  void leave() { send(leave_, {static_cast<long>(window_), 0, 0, 0, 0}); }

  // Every message goes to the target window with format 32 and is flushed, so the web view gets it
  // without waiting for the buffer to fill.
  void send(Atom type, std::initializer_list<long> longs) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    std::copy(longs.begin(), longs.end(), event.xclient.data.l);
    XSendEvent(x_, target_, False, NoEventMask, &event);
    XFlush(x_);
  }

  // Reads only what is already pending, so it never blocks the test's loop. Each XdndStatus counts
  // as an answer, and its bit 0 tells whether the target accepts; XdndFinished ends the drop.
  void serve() {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == SelectionRequest) answer(event.xselectionrequest);
      if (event.type != ClientMessage) continue;
      if (event.xclient.message_type == status_) {
        ++statuses_;
        accepted_ = (event.xclient.data.l[1] & 1) != 0;
      } else if (event.xclient.message_type == finished_) {
        finished_seen_ = true;
      }
    }
  }

  // Answers a data request for the drag: HTML only when some was given, text for either text type,
  // and anything else refused by a reply with no property. The bytes go into the requestor's
  // property before SelectionNotify tells it they are there.
  void answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    const std::string* bytes = request.target == html_type_ && !html_.empty() ? &html_
                               : request.target == utf8_text_ || request.target == plain_text_ ? &text_
                                                                                               : nullptr;
    if (request.selection == selection_ && bytes != nullptr && request.property != None) {
      markup_asked_ |= bytes == &html_;
      XChangeProperty(x_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
    XFlush(x_);
  }

  // A connection of its own, closed by the destructor.
  Display* x_;
  std::string html_, text_;
  ::Window window_ = None, target_ = None;
  Atom selection_, enter_, position_, status_, leave_, drop_, finished_, copy_, aware_, html_type_, utf8_text_,
      plain_text_;
  // Statuses received since the last position.
  int statuses_ = 0;
  bool accepted_ = false;
  bool finished_seen_ = false;
  bool markup_asked_ = false;
  bool dropped_ = false;
};

}  // namespace

// Drags from a second X client, so the drop comes from outside the program. The target is the
// top-level window's X window, which must take protocol version 3 or above, and the point is
// turned into root coordinates for the messages. On an early return the source's destructor sends
// a leave, so the web view is not left mid-drag.
Result<> WebviewHarness::drop(const std::string& html, const std::string& text, double x, double y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view()));
  if (!GDK_IS_X11_DISPLAY(display)) return Error{"a drop needs an X display"};
  Display* connection = XOpenDisplay(gdk_display_get_name(display));
  if (connection == nullptr) return Error{"no second connection to the X display"};
  XdndSource source(connection, html, text);
  const ::Window target = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window())));
  const long version = source.version_of(target);
  if (version < 3) return Error{"the window takes no drops"};

  int to_x = 0, to_y = 0;
  gdk_window_get_root_coords(gtk_widget_get_window(GTK_WIDGET(view())), static_cast<int>(x), static_cast<int>(y),
                             &to_x, &to_y);
  source.enter(target, version);
  // At its first place, the web view asks for the data and answers for a
  // place of its own (the top left corner); it takes the drop at a place
  // after that. So one beside the point first, then the point, each once the
  // last has been answered.
  bool accepted = false;
  // Moves beside the point: 20 px left of it, or 20 px right when the point is within 20 px of the
  // left edge, so x = 10 goes to 30.
  source.move_to(to_x + (x >= 20 ? -20 : 20), to_y);
  if (!pump_until([&] { return source.answered(&accepted); })) return Error{"the web view did not answer the drag"};
  // By the first answer the web view has asked for the data, so given markup that was never
  // requested is an error.
  if (!html.empty() && !source.markup_asked()) return Error{"the web view did not ask for the markup"};
  source.move_to(to_x, to_y);
  if (!pump_until([&] { return source.answered(&accepted) && accepted; })) {
    return Error{"the web view did not take the drop at the point"};
  }
  source.drop();
  if (!pump_until([&] { return source.finished(); })) return Error{"the web view did not finish the drop"};
  return {};
}

// Asks the web view for its visible part and pumps until the callback has run. Taken is shared
// with the callback, which owns a heap copy of the pointer and frees it, so a callback after a
// timeout still writes to live memory.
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
  // The surface is flushed before its pixels are read straight from memory. Rows are copied one at
  // a time because the stride can exceed a row's own bytes, and each 32-bit pixel is kept as cairo
  // stores it.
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
