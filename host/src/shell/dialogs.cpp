// The dialog service: the open and save pickers and the message box, as GTK
// dialogs modal to the main window. Each is shown without blocking the loop
// and answers its call from its response; two calls show two dialogs.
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

constexpr std::string_view kReservedNames[] = {"path",  "event", "window", "webview",
                                               "app",   "resources", "image", "menu"};

GtkWindow* main_window(const WindowRegistry& windows) {
  WindowState* main = windows.find("main");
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

// One open picker, save picker or box and the call it answers.
struct PendingDialog {
  commands::CommandReply reply;
  GtkWindow* parent = nullptr;
  std::optional<std::string> extension;  // added to a saved name without one
  bool multiple = false;
};

void answer_path(commands::CommandReply& reply, const std::optional<std::string>& path) {
  // A name is bytes: those that are not UTF-8 go as lone surrogates, which
  // the file commands turn back into the bytes.
  reply.reply_ok(path ? commands::file_name_json(*path) : "null");
}

// GTK asked before replacing the name as typed; with the extension added the
// name is another one, so ask again for that one.
bool may_replace(GtkWindow* parent, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  GtkWidget* box = gtk_message_dialog_new(parent, kModal,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "A file named “%s” already exists. Do you want to replace it?",
                                          name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  const bool replace = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(box);
  return replace;
}

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  guarded("a file picker", [&] {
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
      g_slist_free_full(names, g_free);
      pending->reply.reply_ok(paths + "]");
    } else {
      std::string path = take_filename(gtk_file_chooser_get_filename(chooser));
      if (saving && !path.empty()) {
        const std::string extended = bridge::with_extension(path, pending->extension);
        if (extended != path && exists(extended) && !may_replace(pending->parent, extended)) path.clear();
        else path = extended;
      }
      answer_path(pending->reply, path.empty() ? std::nullopt : std::optional(path));
    }
  });
  g_object_unref(dialog);
}

void show_picker(bridge::ServiceCall call, GtkWindow* parent) {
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
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, parent,
                                                             action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);

  for (const bridge::FileType& type : bridge::file_types(options.filters)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, type.label.c_str());
    for (const std::string& pattern : type.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  if (options.default_path) {
    const bridge::StartLocation at = bridge::start_location(*options.default_path, working_folder(), is_folder);
    // A folder GTK cannot open is ignored: the picker starts in its own.
    if (at.folder) gtk_file_chooser_set_current_folder(chooser, at.folder->c_str());
    if (at.name && saving) {
      gtk_file_chooser_set_current_name(chooser, at.name->c_str());
    } else if (at.name && at.folder && exists(*at.folder + "/" + *at.name)) {
      gtk_file_chooser_select_filename(chooser, (*at.folder + "/" + *at.name).c_str());
    }
  }
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  else gtk_file_chooser_set_select_multiple(chooser, options.multiple);

  auto* pending = new PendingDialog{std::move(call.reply), parent, bridge::default_extension(options.filters),
                                    !saving && options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_box_response(GtkDialog* box, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  guarded("a message box", [&] {
    // Esc and the close button answer GTK_RESPONSE_DELETE_EVENT: Cancel.
    pending->reply.reply_ok(Json(bridge::message_answer(response == GTK_RESPONSE_OK)).dump());
  });
  gtk_widget_destroy(GTK_WIDGET(box));
}

void show_box(bridge::ServiceCall call, GtkWindow* parent, const std::string& product_name) {
  Result<bridge::MessageOptions> read = bridge::read_message_options(call.args, product_name);
  if (!read) {
    call.reply.reply_error(read.error().description);
    return;
  }
  const bridge::MessageOptions& options = read.value();
  const GtkMessageType type = options.kind == bridge::MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : options.kind == bridge::MessageKind::Error ? GTK_MESSAGE_ERROR
                                                                           : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons =
      options.buttons == bridge::MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* box = gtk_message_dialog_new(parent, kModal, type, buttons,
                                          "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), options.title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  auto* pending = new PendingDialog{std::move(call.reply), parent, std::nullopt, false};
  g_signal_connect(box, "response", G_CALLBACK(on_box_response), pending);
  gtk_widget_show(box);
}

}  // namespace

Result<bridge::Service> build_dialog_service(std::string name, const AppBuilder& builder) {
  for (std::string_view reserved : kReservedNames) {
    if (name == reserved) return Error{"the service name `" + name + "` belongs to the shell"};
  }
  std::shared_ptr<WindowRegistry> windows = builder.windows;
  const std::string product_name(context::product_name);
  return bridge::Service{
      .name = std::move(name),
      .operations = {"message", "open", "save"},
      .run =
          [windows, product_name](bridge::ServiceCall call) {
            GtkWindow* parent = main_window(*windows);
            if (call.operation == "message") show_box(std::move(call), parent, product_name);
            else show_picker(std::move(call), parent);
          },
      .page_script = std::string(scripts::dialog_page_js),
  };
}

}  // namespace orvane::shell
