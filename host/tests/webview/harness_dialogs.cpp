// The dialogs as the test sees them, and the answers it gives them.
#include "webview/harness_internal.h"

#include <algorithm>
#include <filesystem>

namespace orvane::shell::testing {
namespace {

using detail::take_text;

// Object-data key that marks a dialog already given to the test or to a queued answer.
// wait_for_dialog and serve_answers skip marked dialogs, so one dialog is never handed out twice.
constexpr const char* kHandedOut = "orvane-test-handed-out";

// Checks the window against each configured window label. A label whose window has not been
// created yet gives null and is passed over.
bool is_app_window(const App& app, GtkWindow* window) {
  for (const context::WindowSettings& s : app.context().config.app.windows) {
    const Window* w = app.window(s.label);
    if (w && w->gtk == window) return true;
  }
  return false;
}

// Message boxes are checked first. A file chooser counts as Save only for the save action, so
// every other chooser action reads as Open, and any other window has no kind.
std::optional<DialogKind> kind_of(GtkWindow* window) {
  if (GTK_IS_MESSAGE_DIALOG(window)) return DialogKind::Message;
  if (GTK_IS_FILE_CHOOSER_DIALOG(window)) {
    return gtk_file_chooser_get_action(GTK_FILE_CHOOSER(window)) == GTK_FILE_CHOOSER_ACTION_SAVE ? DialogKind::Save
                                                                                                 : DialogKind::Open;
  }
  return std::nullopt;
}

// Searches depth-first through every child, internal ones included, since forall is used rather
// than foreach. Once the out slot holds a widget, the remaining branches return at once.
void find_chooser_widget(GtkWidget* widget, gpointer out) {
  auto* found = static_cast<GtkWidget**>(out);
  if (*found) return;
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) {
    *found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_chooser_widget, out);
}

// Clicking the button runs it as a person's click would. A dialog with no widget for that response
// gets the response emitted directly.
void press_button_of(GtkWindow* window, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), response);
  if (button && GTK_IS_BUTTON(button)) gtk_button_clicked(GTK_BUTTON(button));
  else gtk_dialog_response(GTK_DIALOG(window), response);
}

// Ends a dialog whatever holds the input: a modal box shown later takes
// every key, click and close request away from the ones below it.
void dismiss(GtkWindow* window) {
  // DELETE_EVENT is the response a dialog gets when its window is closed; here it is sent straight
  // to the dialog rather than through input.
  if (GTK_IS_DIALOG(window)) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
  else gtk_window_close(window);
}

void carry_out(GtkWindow* window, const Answer& answer) {
  if (const auto* choose = std::get_if<ChooseFile>(&answer)) {
    // What a person does: Ctrl+L (or the name field), the path, then the
    // accept button; the picker itself then checks the path.
    GtkWidget* chooser = nullptr;
    find_chooser_widget(GTK_WIDGET(window), &chooser);
    if (chooser) g_signal_emit_by_name(chooser, "location-popup", choose->path.c_str());
    press_button_of(window, GTK_RESPONSE_ACCEPT);
  } else if (const auto* press = std::get_if<PressButton>(&answer)) {
    press_button_of(window, press->response);
  } else if (std::holds_alternative<PressEscape>(answer)) {
    detail::send_key(window, GDK_KEY_Escape, 0);
  } else if (const auto* key = std::get_if<PressKey>(&answer)) {
    detail::send_key(window, key->keyval, key->modifiers);
  } else if (const auto* typed = std::get_if<TypeText>(&answer)) {
    for (const char* p = typed->text.c_str(); *p; p = g_utf8_next_char(p)) {
      detail::send_key(window, gdk_unicode_to_keyval(g_utf8_get_char(p)), 0);
    }
  } else {
    // Any other answer closes the window, as its close button would.
    gtk_window_close(window);
  }
}


}  // namespace

// ---- Dialog ----

std::string Dialog::title() const {
  const char* t = gtk_window_get_title(window);
  return t ? t : "";
}

GtkWindow* Dialog::parent() const { return gtk_window_get_transient_for(window); }
bool Dialog::modal() const { return gtk_window_get_modal(window); }

// Reads a message dialog's property, so the Dialog must be of the Message kind.
std::string Dialog::text() const {
  gchar* t = nullptr;
  g_object_get(window, "text", &t, nullptr);
  return take_text(t);
}

std::string Dialog::secondary_text() const {
  gchar* t = nullptr;
  g_object_get(window, "secondary-text", &t, nullptr);
  return take_text(t);
}

GtkMessageType Dialog::message_type() const {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(window, "message-type", &type, nullptr);
  return type;
}

bool Dialog::has_button(int response) const {
  return gtk_dialog_get_widget_for_response(GTK_DIALOG(window), response) != nullptr;
}

std::string Dialog::current_name() const {
  return take_text(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(window)));
}

std::string Dialog::current_folder() const {
  return take_text(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window)));
}

// The returned list is new, but its filters belong to the chooser, so only the list is freed. An
// unnamed filter yields an empty string, which keeps positions aligned with the indexes that
// filter_shows and choose_filter take.
std::vector<std::string> Dialog::filter_names() const {
  std::vector<std::string> names;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(window));
  for (GSList* f = filters; f; f = f->next) {
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
    names.push_back(name ? name : "");
  }
  g_slist_free(filters);
  return names;
}

// The filter stays valid after the list is freed, since the chooser holds it. It is judged on the
// display name alone: for example, index 0 with "notes.md" asks whether the first filter lets that
// name through. An index past the last filter gives false.
bool Dialog::filter_shows(std::size_t index, const std::string& file_name) const {
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(window));
  auto* filter = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, static_cast<guint>(index)));
  g_slist_free(filters);
  if (filter == nullptr) return false;
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = file_name.c_str();
  return gtk_file_filter_filter(filter, &info);
}

void Dialog::choose_filter(std::size_t index) const {
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(window));
  auto* filter = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, static_cast<guint>(index)));
  g_slist_free(filters);
  if (filter) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(window), filter);
}

bool Dialog::selects_multiple() const { return gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(window)); }

struct WebviewHarness::Queued {
  GtkWindow* target = nullptr;  // null: the next new dialog of `kind`
  DialogKind kind = DialogKind::Message;
  Answer answer{};
  std::function<void(const Dialog&)> seen{};
  // A save picker's answer in two steps: first into the file's folder, then,
  // once the picker shows it, the name typed and accepted. Accepting a whole
  // path at once races the picker's own folder loading and can save the name
  // in the folder it showed before.
  std::string folder_first{};
  // Ticks the picker has shown another folder since it was asked for that one.
  int elsewhere = 0;
};

// Walks the queue in order and carries out at most one answer per call. Each erase invalidates the
// iterator, so every erase is followed by return. A targeted entry whose window has vanished is
// dropped, and one whose window is not mapped yet waits while later entries get their turn. An
// untargeted entry takes the first mapped dialog of its kind that has not been handed out.
void WebviewHarness::serve_answers() {
  const std::vector<GtkWindow*> shown = toplevels();
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    std::shared_ptr<Queued> q = *it;
    GtkWindow* target = nullptr;
    if (q->target) {
      if (std::find(shown.begin(), shown.end(), q->target) == shown.end()) {
        queued_.erase(it);  // gone before its answer
        return;
      }
      if (gtk_widget_get_mapped(GTK_WIDGET(q->target))) target = q->target;
    } else {
      for (GtkWindow* w : shown) {
        if (kind_of(w) == q->kind && !g_object_get_data(G_OBJECT(w), kHandedOut) &&
            gtk_widget_get_mapped(GTK_WIDGET(w))) {
          target = w;
          break;
        }
      }
    }
    if (!target) continue;
    const auto* choose = std::get_if<ChooseFile>(&q->answer);
    // A save picker's file choice is spread over several calls. This call moves the picker to the
    // file's folder and ends; later calls wait until the picker shows that folder.
    if (choose && q->kind == DialogKind::Save) {
      const std::filesystem::path path(choose->path);
      if (q->folder_first.empty()) {
        q->folder_first = path.parent_path().string();
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(target), q->folder_first.c_str());
        return;
      }
      if (Dialog{target, q->kind}.current_folder() != q->folder_first) {
        // A picker still setting itself up can take its own starting folder
        // after ours: ask again now and then until it shows ours.
        if (++q->elsewhere % 40 == 0) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(target), q->folder_first.c_str());
        continue;
      }
      // Once the folder shows, the entry is marked and the file name alone is typed and accepted.
      // A completed_name, when given, is put in the name field after the accept press.
      queued_.erase(it);
      g_object_set_data(G_OBJECT(target), kHandedOut, GINT_TO_POINTER(1));
      if (q->seen) q->seen(Dialog{target, q->kind});
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(target), path.filename().c_str());
      press_button_of(target, GTK_RESPONSE_ACCEPT);
      if (!choose->completed_name.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(target), choose->completed_name.c_str());
      }
      return;
    }
    queued_.erase(it);
    g_object_set_data(G_OBJECT(target), kHandedOut, GINT_TO_POINTER(1));
    if (q->seen) q->seen(Dialog{target, q->kind});
    carry_out(target, q->answer);
    return;  // one per tick
  }
}

// ---- Dialogs ----

std::vector<GtkWindow*> WebviewHarness::toplevels() const {
  std::vector<GtkWindow*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) {
      out.push_back(window);
    }
  }
  g_list_free(all);
  return out;
}

// Leaves out the app's own configured windows. Dialogs already handed out are still included.
std::vector<Dialog> WebviewHarness::dialogs(DialogKind kind) const {
  std::vector<Dialog> out;
  for (GtkWindow* w : toplevels()) {
    if (!is_app_window(*app_, w) && kind_of(w) == kind) out.push_back(Dialog{w, kind});
  }
  return out;
}

// Pumps until a mapped dialog of the kind appears that no one has been handed yet, then marks it
// so a later answer_next cannot take it. On timeout the returned Dialog is empty.
Dialog WebviewHarness::wait_for_dialog(DialogKind kind, Duration timeout) {
  Dialog found;
  pump_until(
      [&] {
        for (const Dialog& d : dialogs(kind)) {
          if (!g_object_get_data(G_OBJECT(d.window), kHandedOut) && gtk_widget_get_mapped(GTK_WIDGET(d.window))) {
            found = d;
            return true;
          }
        }
        return false;
      },
      timeout);
  if (found) g_object_set_data(G_OBJECT(found.window), kHandedOut, GINT_TO_POINTER(1));
  return found;
}

// An empty Dialog, such as one from a timed-out wait, queues nothing. Otherwise the answer waits
// in serve_answers until its window is mapped.
void WebviewHarness::answer(const Dialog& dialog, Answer answer) {
  if (!dialog) return;
  queued_.push_back(std::make_shared<Queued>(Queued{dialog.window, dialog.kind, std::move(answer), {}}));
}

void WebviewHarness::answer_next(DialogKind kind, Answer answer, std::function<void(const Dialog&)> seen) {
  queued_.push_back(std::make_shared<Queued>(Queued{nullptr, kind, std::move(answer), std::move(seen)}));
}

// Queued answers are dropped first so none acts on a dialog being closed. Every non-app toplevel
// is then dismissed, and the loop is pumped until none is left or the timeout passes.
Result<> WebviewHarness::close_all_dialogs(Duration timeout) {
  queued_.clear();
  auto open = [&] {
    std::vector<GtkWindow*> left;
    for (GtkWindow* w : toplevels()) {
      if (!is_app_window(*app_, w)) left.push_back(w);
    }
    return left;
  };
  std::vector<GtkWindow*> left = open();
  for (auto w = left.rbegin(); w != left.rend(); ++w) dismiss(*w);  // the newest first
  if (!pump_until([&] { return open().empty(); }, timeout)) return Error{"a dialog stayed open"};
  return {};
}

}  // namespace orvane::shell::testing
