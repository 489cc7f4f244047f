// Assembling the shell and running it: the display and the event loop, the
// web context with the page scheme and the data folder, and the windows made
// from their settings.
#include "base/page_origin.h"
#include "base/panic.h"
#include "bridge/app_service.h"
#include "scripts/page_scripts.h"
#include "shell/internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvane::shell {
namespace {

// On Linux the thread id equals the process id only for the process's first thread, so this is
// true only on the thread that entered main, where GTK must be set up and run.
bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The source is copied into a std::string because a string_view need not end in a NUL. The script
// runs in the top frame only, at document start, and only on addresses under the page origin. The
// manager keeps its own reference, so ours is dropped after adding.
void add_script(WebKitUserContentManager* manager, std::string_view source) {
  const std::string text(source);
  const std::string scope = base::page_address("*");
  const gchar* const allow[] = {scope.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// A null address is refused; any other counts as the page's own when it begins with the page
// origin's address.
bool starts_in_page_origin(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(base::page_address(""));
}

// Only the window's own first load of its page is a navigation: after it, a
// followed link, a dropped file, a reload or a new window would replace the
// page and lose the document.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Returning TRUE means the decision was made here. A navigation is used only while no first load
  // has started, and only if it leads into the page origin. Because the flag takes the value of
  // allow, a refused first navigation leaves the door open for the next one. New-window and later
  // navigations keep allow false and are ignored.
  auto* window = static_cast<WindowState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show what was asked for
  bool allow = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !window->first_load_started) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    allow = starts_in_page_origin(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    window->first_load_started = allow;
  }
  if (allow) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only a committed load marks a new document. From then on, calls and drop markup from the
  // earlier document must not reach it.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<WindowState*>(data);
  forget_calls_of_earlier_load(window);
  forget_drop_markup(window->drop);
}

// The page's document title ("• notes.html — Orvane") names the window.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  // An empty or missing title leaves the window's current title, which starts as the settings'
  // title.
  if (title != nullptr && *title != '\0') gtk_window_set_title(static_cast<WindowState*>(data)->window.gtk, title);
}

// The page's process died: load the page again rather than leave a dead view.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  // The flag is cleared before the reload so that on_decide_policy lets the reload's navigation
  // through as the window's first load.
  window->first_load_started = false;
  webkit_web_view_reload(view);
  page_process_ended(window, reason);
}

// A file input in a document would open the system's file chooser over the
// window; the page has its own pickers, so a request from the page is cancelled.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  // The WindowState outlives its widgets because owned_windows keeps it. Dropping it from the
  // registry and nulling both pointers stops lookups and later handlers from reaching destroyed
  // widgets. Closing the last window ends gtk_main, and App::run then exits with status 0.
  WindowRegistry& windows = *window->app->windows;
  windows.remove(window);
  window->window.gtk = nullptr;
  window->window.view = nullptr;
  if (windows.empty()) gtk_main_quit();
}

// The pixbuf is given no destroy function, so it never frees the pixels. A row is width times 4
// bytes of 8-bit RGBA; for example, 32 pixels wide gives a rowstride of 128.
GdkPixbuf* icon_of(const context::Image& image) {
  std::span<const std::uint8_t> rgba = image.rgba();
  // The pixels are constant data of the program or owned by the context,
  // which outlives the window.
  return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr,
                                  nullptr);
}

}  // namespace

WindowState::~WindowState() {
  // Calls still waiting on this window are released here, so the bridge answers them. Its drop
  // markup and idle source are freed as well.
  release_unanswered(this);
  forget_drop_markup(drop);
}

// std::erase removes every copy of the pointer, not just the first.
void WindowRegistry::remove(WindowState* window) { std::erase(windows_, window); }

WindowState* WindowRegistry::find(WebKitWebView* view) const {
  for (WindowState* w : windows_) {
    // A null view never matches, so a window whose view was cleared on destroy cannot be found
    // this way.
    if (view != nullptr && w->window.view == view) return w;
  }
  return nullptr;
}

WindowState* WindowRegistry::find(std::string_view label) const {
  for (WindowState* w : windows_) {
    // The first window with this label wins if labels repeat.
    if (w->window.label == label) return w;
  }
  return nullptr;
}

void fail_in_handler(const char* what, const char* message) noexcept {
  base::fatal("main", std::string(what) + " failed: " + message);
}

Result<AppBuilder> create_app_builder() {
  // A single key is made for the run. The bridge script has it built in, and every window's
  // content manager gets that same script. If no key can be generated, the builder fails.
  Result<bridge::LaunchKey> key = bridge::LaunchKey::generate();
  if (!key) return key.error();
  AppBuilder builder{key.value(), bridge::bridge_script_with_key(scripts::bridge_js, key.value()), {}, {},
                     std::make_shared<WindowRegistry>()};
  return builder;
}

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::~App() = default;

const context::AppContext& App::context() const { return state_->context; }
const bridge::LaunchKey& App::launch_key() const { return state_->key; }

const Window* App::window(std::string_view label) const {
  WindowState* w = state_->windows->find(label);
  return w ? &w->window : nullptr;
}

Result<std::unique_ptr<App>> App::build(AppBuilder builder, context::AppContext context) {
  // The main-thread check comes before gtk_init_check, because GTK may be set up only on the
  // thread that will run its loop.
  if (!on_main_thread()) return Error{"the event loop can only run on the main thread"};
  g_set_prgname("orvane");
  g_set_application_name(std::string(context::product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error{display && *display ? std::string("cannot open the display ") + display
                                     : std::string("no display (DISPLAY is not set)")};
  }

  // The shell's own services follow the dialog service; one of the same name
  // replaces it. Then each is initialised, in list order.
  for (bridge::Service& s : bridge::shell_services(context.package, context.config)) builder.services.add(std::move(s));
  // Services are initialised only after the shell's have been merged in, so a shell service that
  // replaces one of the same name is the one initialised.
  builder.services.initialise_all();

  return std::unique_ptr<App>(new App(std::make_unique<State>(std::move(context), std::move(builder))));
}

Result<> App::create_windows() {
  State& app = *state_;
  // The web context is made only once. A second call reuses it, together with its page scheme and
  // data folder, whose path comes from the first window's settings.
  if (!app.web_context) {
    const context::ContextConfig& config = app.context.config;
    const context::WindowSettings& first = config.app.windows.front();
    const std::string data = context::webview_data_folder(config, first, g_get_user_data_dir());
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" + config.identifier;
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
        nullptr)));
    app.web_context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    register_page_scheme(app.web_context.get(), app);
  }

  for (const context::WindowSettings& settings : app.context.config.app.windows) {
    if (!settings.create) continue;
    // A window whose page lies outside the program stops the loop with an error, and the windows
    // made before it stay.
    if (settings.url.kind != context::PageAddress::Kind::AppPath) {
      return Error{"window `" + settings.label + "` names a page outside the program"};
    }
    auto window = std::make_unique<WindowState>();
    window->app = &app;
    window->window.label = settings.label;

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // The bridge script is added first, then each service's page script in names() order, then the
    // global scripts, so each later script runs with the bridge already defined.
    add_script(manager, app.bridge_script);
    for (const std::string& name : app.services.names()) {
      if (const bridge::Service* s = app.services.find(name); s && !s->page_script.empty()) add_script(manager, s->page_script);
    }
    if (app.context.global_page_scripts) {
      for (std::string_view script : *app.context.global_page_scripts) add_script(manager, script);
    }

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                              "user-content-manager", manager, nullptr));
    g_object_unref(manager);  // the view holds it
    WebKitSettings* web_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    // Acceleration is never used unless the start-up options asked for it.
    webkit_settings_set_hardware_acceleration_policy(web_settings, app.hardware_acceleration
                                                                        ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(web_settings, FALSE);
    if (settings.user_agent) webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());

    GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(gtk), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(gtk), static_cast<int>(settings.width), static_cast<int>(settings.height));
    // Hints are set only if either minimum is given, and a missing minimum becomes 0.
    if (settings.min_width || settings.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(settings.min_width.value_or(0));
      hints.min_height = static_cast<int>(settings.min_height.value_or(0));
      gtk_window_set_geometry_hints(GTK_WINDOW(gtk), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(gtk), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(gtk), settings.decorations);
    if (settings.center) gtk_window_set_position(GTK_WINDOW(gtk), GTK_WIN_POS_CENTER);
    if (app.context.default_window_icon) {
      GdkPixbuf* icon = icon_of(*app.context.default_window_icon);
      gtk_window_set_icon(GTK_WINDOW(gtk), icon);
      // The window keeps its own reference to the icon.
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(gtk), view);
    window->window.gtk = GTK_WINDOW(gtk);
    window->window.view = WEBKIT_WEB_VIEW(view);

    // The handlers get a raw pointer. It stays valid because the unique_ptr is moved into
    // owned_windows below, and that list lives as long as the app state.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window.get());
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
    g_signal_connect(gtk, "destroy", G_CALLBACK(on_window_destroyed), window.get());
    // These need window.view, which is set just above. keep_drop_markup's handlers must also be
    // connected here, before the page starts loading.
    ask_page_before_closing(window.get());
    keep_drop_markup(window.get());

    // The window is registered before loading, so find(view) already works while the first
    // navigation is decided.
    app.windows->add(window.get());
    // This is the first load that on_decide_policy lets through.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), base::page_address(settings.url.text).c_str());
    if (settings.visible) gtk_widget_show_all(gtk);
    if (settings.focus) gtk_widget_grab_focus(view);
    app.owned_windows.push_back(std::move(window));
  }
  return {};
}

void App::run() {
  // Windows are made only once run starts, and failing to make them ends the process. gtk_main
  // returns only after the last window is destroyed.
  if (Result<> made = create_windows(); !made) base::fatal("main", "Failed to setup app: " + made.error().description);
  gtk_main();
  base::exit_process(0);
}

}  // namespace orvane::shell
