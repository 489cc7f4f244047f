// The dialog service: the open and save pickers and the message box, as GTK
// dialogs modal to the main window. Each is shown without blocking the loop
// and answers its call from its response; two calls show two dialogs.
#include "base/page_origin.h"
#include "bridge/app_service.h"
#include "bridge/dialog_options.h"
#include "commands/json_string.h"
#include "scripts/page_scripts.h"
#include "shell/internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace orvane::shell {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kModal = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

GtkWindow* main_window(const WindowRegistry& windows) {
  WindowState* main = windows.find(base::main_window_label);
  return main ? main->window.gtk : nullptr;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string working_folder() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? "/" : here.string();
}

std::string take_filename(gchar* name) {
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// What the service keeps between calls: the folder of the last file chosen
// in this run, where an open picker without a starting folder begins.
struct DialogMemory {
  std::optional<std::string> last_folder;
};

// One open picker, save picker or box and the call it answers. It lives in
// its dialog's object data, so it goes with the dialog however that ends: a
// response, a new load of the page, or the window going (a box goes with its
// parent). The call is answered at most once; one never answered is released
// and the bridge answers for it.
struct PendingDialog {
  commands::CommandReply reply;
  std::shared_ptr<WindowRegistry> windows;
  std::shared_ptr<DialogMemory> memory;
  std::vector<bridge::FileFilter> filters;  // a typed name's extension follows the type chosen
  bool multiple = false;
};

constexpr const char* kPendingKey = "orvane-pending-dialog";

void attach(gpointer dialog, std::unique_ptr<PendingDialog> pending) {
  g_object_set_data_full(G_OBJECT(dialog), kPendingKey, pending.release(),
                         [](gpointer p) { delete static_cast<PendingDialog*>(p); });
}

// The dialog's call, now the caller's; null once answered or abandoned.
std::unique_ptr<PendingDialog> take(gpointer dialog) {
  return std::unique_ptr<PendingDialog>(static_cast<PendingDialog*>(g_object_steal_data(G_OBJECT(dialog), kPendingKey)));
}

// Nothing of a call outlives its page: a dialog still open when a new load
// commits, or when its window goes, is closed unanswered (the bridge drops a
// reply to an earlier load anyway). A box goes with its parent by itself.
void close_picker(GtkNativeDialog* dialog) {
  if (!take(dialog)) return;
  gtk_native_dialog_hide(dialog);  // emits no response
  g_object_unref(dialog);          // the reference kept for the response
}

void on_picker_load_changed(GtkNativeDialog* dialog, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) close_picker(dialog);
}

void on_box_load_changed(GtkWidget* box, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED && take(box)) gtk_widget_destroy(box);
}

// GLib disconnects these when the dialog goes.
void watch_page(gpointer dialog, const WindowRegistry& windows, GCallback on_load_changed) {
  WindowState* main = windows.find(base::main_window_label);
  if (main == nullptr || main->window.view == nullptr) return;
  g_signal_connect_object(main->window.view, "load-changed", on_load_changed, dialog, G_CONNECT_SWAPPED);
}

void answer_path(commands::CommandReply& reply, const std::optional<std::string>& path) {
  // A name is bytes: those that are not UTF-8 go as lone surrogates, which
  // the file commands turn back into the bytes.
  reply.reply_ok(path ? commands::file_name_json(*path) : "null");
}

// The file type chosen in the picker, as an index into its types.
std::size_t chosen_type(GtkFileChooser* chooser) {
  GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  const gint at = chosen ? g_slist_index(filters, chosen) : 0;
  g_slist_free(filters);
  return at < 0 ? 0 : static_cast<std::size_t>(at);
}

void remember_folder(PendingDialog& pending, const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty()) pending.memory->last_folder = folder;
}

constexpr const char* kPickerKey = "orvane-picker";

void on_replace_response(GtkDialog* box, gint response, gpointer) {
  std::unique_ptr<PendingDialog> pending = take(box);
  guarded("the replace question", [&] {
    if (!pending) return;
    const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(box), "orvane-path"));
    if (response == GTK_RESPONSE_ACCEPT && path) {
      remember_folder(*pending, path);
      answer_path(pending->reply, std::string(path));
      return;
    }
    // Back to the picker, as it was, for another name.
    auto* picker = static_cast<GtkNativeDialog*>(g_object_ref(g_object_get_data(G_OBJECT(box), kPickerKey)));
    attach(picker, std::move(pending));
    gtk_native_dialog_show(picker);
  });
  gtk_widget_destroy(GTK_WIDGET(box));  // and with it the picker, unless shown again
}

// Asked by the shell, not the picker: the picker checks the name as typed,
// but the file written can be another one (the type's extension added, or the
// name field's inline completion landing while the picker looks the typed
// name up). The question keeps the picker for a Cancel.
void ask_to_replace(std::unique_ptr<PendingDialog> pending, const std::string& path, GtkNativeDialog* picker) {
  const std::filesystem::path where(path);
  gchar* name = g_filename_display_name(where.filename().c_str());
  gchar* folder = g_filename_display_name(where.parent_path().filename().c_str());
  GtkWidget* box = gtk_message_dialog_new(main_window(*pending->windows), kModal,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "A file named “%s” already exists. Do you want to replace it?", name);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box), "The file already exists in “%s”. Replacing it will overwrite its contents.", folder);
  g_free(name);
  g_free(folder);
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  g_object_set_data_full(G_OBJECT(box), "orvane-path", g_strdup(path.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(box), kPickerKey, g_object_ref(picker), g_object_unref);
  watch_page(box, *pending->windows, G_CALLBACK(on_box_load_changed));
  attach(box, std::move(pending));
  g_signal_connect(box, "response", G_CALLBACK(on_replace_response), nullptr);
  gtk_widget_show(box);
}

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer) {
  std::unique_ptr<PendingDialog> pending = take(dialog);
  guarded("a file picker", [&] {
    if (!pending) return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    const bool saving = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
    if (response != GTK_RESPONSE_ACCEPT) {
      answer_path(pending->reply, std::nullopt);
    } else if (pending->multiple) {
      std::string paths = "[";
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        if (n != names) paths += ',';
        paths += commands::file_name_json(static_cast<const char*>(n->data));
      }
      if (names) remember_folder(*pending, static_cast<const char*>(names->data));
      g_slist_free_full(names, g_free);
      pending->reply.reply_ok(paths + "]");
    } else {
      std::string path = take_filename(gtk_file_chooser_get_filename(chooser));
      if (saving && !path.empty()) {
        const std::string extended =
            bridge::with_extension(path, pending->filters, chosen_type(chooser));
        if (exists(extended)) {
          ask_to_replace(std::move(pending), extended, dialog);
          return;
        }
        path = extended;
      }
      if (!path.empty()) remember_folder(*pending, path);
      answer_path(pending->reply, path.empty() ? std::nullopt : std::optional(path));
    }
  });
  g_object_unref(dialog);  // the reference kept for the response
}

void show_picker(bridge::ServiceCall call, const std::shared_ptr<WindowRegistry>& windows,
                 const std::shared_ptr<DialogMemory>& memory) {
  Result<bridge::PickerOptions> read = bridge::read_picker_options(call.args);
  if (!read) {
    call.reply.reply_error(read.error().description);
    return;
  }
  const bridge::PickerOptions& options = read.value();
  const bool saving = call.operation == "save";
  const GtkFileChooserAction action = saving              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(bridge::picker_title(options, saving).c_str(),
                                                             main_window(*windows), action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);

  for (const bridge::FileType& type : bridge::file_types(options.filters)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, type.label.c_str());
    for (const std::string& pattern : type.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  bool folder_set = false;
  if (options.default_path) {
    const bridge::StartLocation at = bridge::start_location(*options.default_path, working_folder(), is_folder);
    // A folder GTK cannot open is ignored: the picker starts in its own.
    if (at.folder) folder_set = gtk_file_chooser_set_current_folder(chooser, at.folder->c_str());
    if (at.name && saving) {
      gtk_file_chooser_set_current_name(chooser, at.name->c_str());
    } else if (at.name && at.folder && exists(*at.folder + "/" + *at.name)) {
      gtk_file_chooser_select_filename(chooser, (*at.folder + "/" + *at.name).c_str());
    }
  }
  // GTK's own start is "Recent", empty in a fresh run: begin where the last
  // file came from, else at home.
  if (!saving && !folder_set) {
    const bool there = memory->last_folder && is_folder(*memory->last_folder);
    gtk_file_chooser_set_current_folder(chooser, there ? memory->last_folder->c_str() : g_get_home_dir());
  }
  if (!saving) gtk_file_chooser_set_select_multiple(chooser, options.multiple);

  watch_page(dialog, *windows, G_CALLBACK(on_picker_load_changed));
  if (GtkWindow* parent = main_window(*windows)) {
    g_signal_connect_object(parent, "destroy", G_CALLBACK(close_picker), dialog, G_CONNECT_SWAPPED);
  }
  attach(dialog, std::make_unique<PendingDialog>(
                     PendingDialog{std::move(call.reply), windows, memory, options.filters, !saving && options.multiple}));
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_box_response(GtkDialog* box, gint response, gpointer) {
  std::unique_ptr<PendingDialog> pending = take(box);
  guarded("a message box", [&] {
    // Esc and the close button answer GTK_RESPONSE_DELETE_EVENT: Cancel.
    if (pending) pending->reply.reply_ok(Json(bridge::message_answer(response == GTK_RESPONSE_OK)).dump());
  });
  gtk_widget_destroy(GTK_WIDGET(box));
}

void show_box(bridge::ServiceCall call, const std::shared_ptr<WindowRegistry>& windows,
              const std::string& product_name) {
  Result<bridge::MessageOptions> read = bridge::read_message_options(call.args, product_name);
  if (!read) {
    call.reply.reply_error(read.error().description);
    return;
  }
  const bridge::MessageOptions& options = read.value();
  const GtkMessageType type = options.kind == bridge::MessageKind::Warning    ? GTK_MESSAGE_WARNING
                              : options.kind == bridge::MessageKind::Error    ? GTK_MESSAGE_ERROR
                              : options.kind == bridge::MessageKind::Question ? GTK_MESSAGE_QUESTION
                                                                              : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons =
      options.buttons == bridge::MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* box = gtk_message_dialog_new(main_window(*windows), kModal, type, buttons,
                                          "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), options.title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box),
                                  bridge::ok_is_default(options) ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  watch_page(box, *windows, G_CALLBACK(on_box_load_changed));
  attach(box, std::make_unique<PendingDialog>(PendingDialog{std::move(call.reply), windows, nullptr, {}, false}));
  g_signal_connect(box, "response", G_CALLBACK(on_box_response), nullptr);
  gtk_widget_show(box);
}

}  // namespace

Result<bridge::Service> build_dialog_service(std::string name, const AppBuilder& builder) {
  for (std::string_view reserved : bridge::shell_service_names) {
    if (name == reserved) return Error{"the service name `" + name + "` belongs to the shell"};
  }
  std::shared_ptr<WindowRegistry> windows = builder.windows;
  auto memory = std::make_shared<DialogMemory>();
  const std::string product_name(context::product_name);
  return bridge::Service{
      .name = std::move(name),
      .operations = {"message", "open", "save"},
      .run =
          [windows, memory, product_name](bridge::ServiceCall call) {
            if (call.operation == "message") show_box(std::move(call), windows, product_name);
            else show_picker(std::move(call), windows, memory);
          },
      .page_script = std::string(scripts::dialog_page_js),
  };
}

}  // namespace orvane::shell
