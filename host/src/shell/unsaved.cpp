// A window's document with unsaved changes. Before the window closes the
// page is asked its own unsaved-change question. The page has the shell keep
// its edited document's last state, or the path of the file it shows
// unedited, which the page loaded after a lost web process takes back; a box
// says what happened, for a file once the page has said whether it opened it.
#include "base/utf8.h"
#include "commands/arguments.h"
#include "shell/internal.h"

#include <memory>
#include <utility>

namespace orvane::shell {
namespace {

// A page that has not said within this time whether its document is edited
// cannot answer (its script is stuck, or it is busy with a large file). The
// shell then asks itself if the page had it keep an edited document, else the
// window closes without asking.
constexpr guint kCloseAnswerMs = 3000;

// What the page offers for the question (main.js). Anything else in its
// place, or nothing, reads as "not edited".
constexpr const char* kAskEdited =
    "(() => { const q = window.__orvaneCloseQuestion;"
    " return q !== null && typeof q === 'object' && typeof q.edited === 'function' && q.edited() === true; })()";
constexpr const char* kAskDiscard = "return (await window.__orvaneCloseQuestion.confirm()) === true;";

// One answer awaited from the page, for the question of that number.
struct Awaited {
  WindowState* window;
  std::uint64_t question;
};

void stop_question_timer(UnsavedDocument& unsaved) {
  if (unsaved.question_timer != 0) g_source_remove(unsaved.question_timer);
  unsaved.question_timer = 0;
}

// Ends the question; with `close`, the window closes as if asked again.
void end_question(WindowState* window, bool close) {
  UnsavedDocument& unsaved = window->unsaved;
  stop_question_timer(unsaved);
  if (unsaved.question_cancel != nullptr) {
    g_cancellable_cancel(unsaved.question_cancel);
    g_object_unref(unsaved.question_cancel);
    unsaved.question_cancel = nullptr;
  }
  unsaved.question = 0;
  if (close && window->window.gtk != nullptr) {
    unsaved.close_agreed = true;
    gtk_window_close(window->window.gtk);
  }
}

// The page's answer, or null when it was cancelled or belongs to an ended
// question. `failed` tells whether the page gave none (its process ended).
template <JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**)>
std::unique_ptr<Awaited> answer_of(GObject* source, GAsyncResult* result, gpointer data, bool* failed,
                                   bool* yes) {
  std::unique_ptr<Awaited> awaited(static_cast<Awaited*>(data));
  GError* error = nullptr;
  JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  *failed = error != nullptr;
  *yes = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (error != nullptr) g_error_free(error);
  if (value != nullptr) g_object_unref(value);
  if (cancelled || awaited->window->unsaved.question != awaited->question) return nullptr;
  return awaited;
}

void on_shell_question_response(GtkDialog* box, gint response, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(box));
  end_question(static_cast<WindowState*>(data), response == GTK_RESPONSE_OK);
}

// The page gave no answer, or none in time: what the shell keeps of it decides.
// A late answer from the page is cancelled, so only one question is asked.
void page_cannot_answer(WindowState* window) {
  UnsavedDocument& unsaved = window->unsaved;
  if (!unsaved.kept_edited || window->window.gtk == nullptr) {
    end_question(window, true);
    return;
  }
  stop_question_timer(unsaved);
  if (unsaved.question_cancel != nullptr) g_cancellable_cancel(unsaved.question_cancel);
  // The page's own question, asked by the shell; a box goes with its window.
  GtkWidget* box = gtk_message_dialog_new(window->window.gtk,
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", "Discard unsaved changes?");
  gtk_window_set_title(GTK_WINDOW(box), "Unsaved changes");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  g_signal_connect(box, "response", G_CALLBACK(on_shell_question_response), window);
  gtk_widget_show(box);
}

void on_discard_answer(GObject* source, GAsyncResult* result, gpointer data) {
  guarded("the close question", [&] {
    bool failed = false, discard = false;
    std::unique_ptr<Awaited> awaited =
        answer_of<webkit_web_view_call_async_javascript_function_finish>(source, result, data, &failed, &discard);
    // A page lost while the writer was asked gets its document back: the
    // window stays.
    if (awaited) end_question(awaited->window, discard && !failed);
  });
}

void on_edited_answer(GObject* source, GAsyncResult* result, gpointer data) {
  guarded("the close question", [&] {
    bool failed = false, edited = false;
    std::unique_ptr<Awaited> awaited =
        answer_of<webkit_web_view_evaluate_javascript_finish>(source, result, data, &failed, &edited);
    if (!awaited) return;
    WindowState* window = awaited->window;
    if (failed) {
      page_cannot_answer(window);
      return;
    }
    if (!edited || window->window.view == nullptr) {
      end_question(window, true);
      return;
    }
    // The page answers: from here on the writer takes the time they need.
    UnsavedDocument& unsaved = window->unsaved;
    stop_question_timer(unsaved);
    webkit_web_view_call_async_javascript_function(window->window.view, kAskDiscard, -1, nullptr, nullptr, nullptr,
                                                   unsaved.question_cancel, on_discard_answer, awaited.release());
  });
}

gboolean on_question_timeout(gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  window->unsaved.question_timer = 0;
  page_cannot_answer(window);
  return G_SOURCE_REMOVE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  UnsavedDocument& unsaved = window->unsaved;
  if (unsaved.close_agreed) {
    unsaved.close_agreed = false;
    return FALSE;  // the default: the window goes
  }
  if (unsaved.question != 0) return TRUE;  // asked already
  if (window->window.view == nullptr) return FALSE;
  unsaved.question = ++unsaved.questions;
  unsaved.question_cancel = g_cancellable_new();
  unsaved.question_timer = g_timeout_add(kCloseAnswerMs, on_question_timeout, window);
  webkit_web_view_evaluate_javascript(window->window.view, kAskEdited, -1, nullptr, nullptr, unsaved.question_cancel,
                                      on_edited_answer, new Awaited{window, unsaved.question});
  return TRUE;  // until the page has answered
}

const char* what_ended(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "The page stopped: its web process ran out of memory.";
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return "The page stopped: its web process crashed.";
  }
}

void on_lost_box_response(GtkDialog* box, gint, gpointer data) {
  static_cast<WindowState*>(data)->unsaved.lost_box = nullptr;
  gtk_widget_destroy(GTK_WIDGET(box));
}

void show_lost_box(WindowState* window, const char* title, const char* what, const std::string& after) {
  GtkWidget* box = gtk_message_dialog_new(window->window.gtk,
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", what);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", after.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title);
  window->unsaved.lost_box = box;
  g_signal_connect(box, "response", G_CALLBACK(on_lost_box_response), window);
  gtk_widget_show(box);
}

// The path of keep_file's arguments ({path}), as the page holds it; empty
// when they hold none.
std::string file_path_of(std::string_view args) {
  const nlohmann::ordered_json kept = commands::parse_arguments(args);
  const auto path = kept.is_object() ? kept.find("path") : kept.end();
  if (path == kept.end() || !path->is_string()) return {};
  return path->get<std::string>();
}

// The file's name as the page shows it: the last part of the path, a lone
// surrogate (a byte of the name that is not UTF-8) as U+FFFD.
std::string shown_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return base::replace_lone_surrogates(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The fresh page's word on the file shown unedited, which it was to read
// again: {opened: true}, {opened: false, reason} when it could not open it,
// or {opened: false, begun: true} when the writer had begun a new document
// before it came. The box says which, once.
Result<> tell_file_reopened(WindowState* window, std::string_view args) {
  const nlohmann::ordered_json report = commands::parse_arguments(args);
  const auto member = [&](const char* key) {
    return report.is_object() && report.contains(key) ? report[key] : nlohmann::ordered_json();
  };
  const nlohmann::ordered_json opened = member("opened"), reason = member("reason"), begun = member("begun");
  if (!opened.is_boolean() || (opened == false && !reason.is_string() && begun != true)) {
    return Error{"the word on the reopened file is not {opened, reason} or {opened, begun}"};
  }
  UnsavedDocument& unsaved = window->unsaved;
  const std::string path = std::exchange(unsaved.reopening, {});
  if (path.empty() || unsaved.lost_box != nullptr || window->window.gtk == nullptr) return {};
  const std::string name = shown_name(path);
  const char* what = what_ended(unsaved.reopening_after);
  if (opened == true) {
    show_lost_box(window, "Document reopened", what,
                  "The page has been loaded again with " + name + " as it is on disk. It had no unsaved changes.");
  } else if (begun == true) {
    show_lost_box(window, "Document not reopened", what,
                  name + " had no unsaved changes, but a new document was begun on the page before it could be "
                         "opened again.");
  } else {
    show_lost_box(window, "Document not reopened", what,
                  name + " had no unsaved changes, but it can no longer be read (" +
                      base::replace_lone_surrogates(reason.get<std::string>()) +
                      "). The page has been loaded again with a new document.");
  }
  return {};
}

}  // namespace

void ask_page_before_closing(WindowState* window) {
  g_signal_connect(window->window.gtk, "delete-event", G_CALLBACK(on_delete_event), window);
}

void page_process_ended(WindowState* window, WebKitWebProcessTerminationReason reason) {
  UnsavedDocument& unsaved = window->unsaved;
  // Ended by the program itself (only its tests do): a fresh page.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    unsaved.kept.clear();
    unsaved.kept_edited = false;
  }
  unsaved.reopening.clear();
  if (unsaved.kept.empty() || unsaved.lost_box != nullptr || window->window.gtk == nullptr) return;
  if (!unsaved.kept_edited) {
    // Only the fresh page knows whether the file still opens: the box waits
    // for its word (file_reopened).
    unsaved.reopening = file_path_of(unsaved.kept);
    unsaved.reopening_after = reason;
    return;
  }
  show_lost_box(window, "Document recovered", what_ended(reason),
                "The page has been loaded again with your unsaved document, still marked as edited. Save it to "
                "keep your changes.");
}

bool answer_window_command(WindowState* window, std::string_view name, std::string& args,
                           commands::CommandReply& reply) {
  UnsavedDocument& unsaved = window->unsaved;
  if (name == "keep_document") {
    // The bridge script made the text with JSON.stringify: an object is all
    // there is to check.
    if (args.empty() || args.front() != '{') {
      reply.reply_error("the document to keep is not an object");
    } else {
      unsaved.kept = std::move(args);
      unsaved.kept_edited = true;
      reply.reply_ok("null");
    }
    return true;
  }
  if (name == "keep_file") {
    // Small: the path alone, checked here so that the box can name it.
    if (file_path_of(args).empty()) {
      reply.reply_error("the file to keep has no path");
    } else {
      unsaved.kept = std::move(args);
      unsaved.kept_edited = false;
      reply.reply_ok("null");
    }
    return true;
  }
  if (name == "forget_document") {
    unsaved.kept.clear();
    unsaved.kept.shrink_to_fit();
    unsaved.kept_edited = false;
    reply.reply_ok("null");
    return true;
  }
  if (name == "kept_document") {
    reply.reply_ok(unsaved.kept.empty() ? std::string("null") : unsaved.kept);
    return true;
  }
  if (name == "file_reopened") {
    if (Result<> told = tell_file_reopened(window, args); !told) {
      reply.reply_error(told.error().description);
    } else {
      reply.reply_ok("null");
    }
    return true;
  }
  return answer_clipboard_command(window, name, args, reply);
}

}  // namespace orvane::shell
