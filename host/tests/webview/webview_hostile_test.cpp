// Hostile documents in the real web view, under the content security policy
// that the host sends: every case of tests/hostile/corpus.mjs opened through
// the open picker and pasted through the clipboard, judged as the Chromium
// test judges it; the documents that must save as they show, opened, pasted
// and dropped; the host's own injected scripts under the policy; the click
// guard; and a document with remote images opened and saved back.
#include "webview/webview_test_fixture.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace orvane::shell::testing {
namespace {

constexpr const char* kCorpusFile = ORVANE_PAGE_DIR "/../tests/hostile/corpus.mjs";
constexpr const char* kPolicyFile = ORVANE_PAGE_DIR "/../tools/content-security-policy.txt";
constexpr const char* kPageOrigin = "app://localhost/";

// ---- A second origin that counts every connection made to it ----

class Elsewhere {
 public:
  // One for the process: a connection may still be served after a test ended.
  static Elsewhere& shared() {
    static Elsewhere* instance = new Elsewhere();
    return *instance;
  }
  const std::string& origin() const { return origin_; }
  // A request line per connection ("connected" until the line has come).
  std::vector<std::string> hits;

 private:
  Elsewhere() {
    service_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), wanted, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
      g_error("no second server: %s", error->message);  // ends the test run
    }
    origin_ = "http://127.0.0.1:" + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    g_object_unref(wanted);
    g_object_unref(loopback);
    g_signal_connect(service_, "incoming", G_CALLBACK(&Elsewhere::on_incoming), this);
    g_socket_service_start(service_);
  }

  struct Reading {
    Elsewhere* self;
    std::size_t index;
    GSocketConnection* connection;
    GDataInputStream* in;
  };

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<Elsewhere*>(data);
    self->hits.push_back("connected");
    auto* reading = new Reading{self, self->hits.size() - 1, G_SOCKET_CONNECTION(g_object_ref(connection)),
                                g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))};
    g_data_input_stream_read_line_async(reading->in, G_PRIORITY_DEFAULT, nullptr, &Elsewhere::on_line, reading);
    return TRUE;
  }

  // Keeps the request line and answers with an empty "not found".
  static void on_line(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    gchar* line = g_data_input_stream_read_line_finish(reading->in, result, nullptr, nullptr);
    if (line != nullptr) {
      std::string request = line;
      if (!request.empty() && request.back() == '\r') request.pop_back();
      if (reading->index < reading->self->hits.size()) reading->self->hits[reading->index] = request;
      g_free(line);
    }
    static constexpr char kAnswer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(reading->connection));
    g_output_stream_write_all(out, kAnswer, sizeof kAnswer - 1, nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(reading->connection), nullptr, nullptr);
    g_object_unref(reading->in);
    g_object_unref(reading->connection);
  }

  GSocketService* service_ = nullptr;
  std::string origin_;
};

// ---- The corpus, from the module itself ----

// The module imports nothing, so its text without the "export" keywords is a
// plain script. It runs through the harness, in the page's world (which the
// page's policy does not govern), and leaves its table and helpers in
// globalThis.__hostile.
Result<std::string> corpus_script() {
  std::optional<std::string> module = read_whole_file(kCorpusFile);
  if (!module) return Error{std::string("cannot read ") + kCorpusFile};
  std::istringstream lines(*module);
  std::string script;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("import") || line.starts_with("export default") || line.starts_with("export {")) {
      return Error{std::string(kCorpusFile) + " is no longer a module of plain declarations: " + line};
    }
    if (line.starts_with("export ")) line.erase(0, 7);
    script += line + '\n';
  }
  return script +
         "globalThis.__hostile = { CASES, BARE_MARKUP, TYPING, TYPED, CONTROLS, SAVED_AS_SHOWN, expand, cleanerDisagreements, "
         "cleanedOtherwiseShadowed, recordViolations, inspectDocument, inspectPage, shownOtherwise };\n";
}

struct Case {
  std::string kind;
  std::string name;
  std::string markup;              // expanded
  std::vector<std::string> keeps;  // expanded
  std::string unchanged;           // "", "always" or "open"
  std::string gone;
  bool covers = false;
};

// Resource loads the web view started, and downloads.
struct Traffic {
  std::vector<std::string> loads;
  std::vector<std::string> downloads;

  std::vector<std::string> off_origin() const {
    std::vector<std::string> out;
    for (const std::string& uri : loads) {
      if (!uri.starts_with(kPageOrigin) && !uri.starts_with("data:")) out.push_back(uri);
    }
    return out;
  }
  static void on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer self) {
    static_cast<Traffic*>(self)->loads.push_back(webkit_uri_request_get_uri(request));
  }
  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    static_cast<Traffic*>(self)->downloads.push_back(request ? webkit_uri_request_get_uri(request) : "?");
    webkit_download_cancel(download);
  }
};

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return "[" + out + "]";
}

class WebviewHostile : public WebviewTest {
 protected:
  void SetUp() override {
    WebviewTest::SetUp();
    if (HasFatalFailure()) return;
    Result<std::string> script = corpus_script();
    ASSERT_OK(script);
    corpus_ = std::move(script).value();
    elsewhere_ = &Elsewhere::shared();
    resource_handler_ = g_signal_connect(h->view(), "resource-load-started", G_CALLBACK(&Traffic::on_resource), &traffic_);
    download_handler_ = g_signal_connect(webkit_web_view_get_context(h->view()), "download-started",
                                         G_CALLBACK(&Traffic::on_download), &traffic_);
    ASSERT_NO_FATAL_FAILURE(install_corpus());
  }
  void TearDown() override {
    if (resource_handler_) g_signal_handler_disconnect(h->view(), resource_handler_);
    if (download_handler_) g_signal_handler_disconnect(webkit_web_view_get_context(h->view()), download_handler_);
  }

  // The corpus's helpers in the page, and the policy's reports recorded from
  // now on: on a fresh page, before any document enters.
  void install_corpus() { ASSERT_OK(h->call(corpus_ + "__hostile.recordViolations(); return true;")); }

  std::vector<Case> cases() {
    const Json table = run(R"(
      const remote = { remote: args.remote };
      return __hostile.CASES.map((c) => ({
        kind: c.kind, name: c.name, markup: __hostile.expand(c.markup, remote),
        keeps: (c.keeps ?? []).map((piece) => __hostile.expand(piece, remote)),
        unchanged: c.unchanged === true ? 'always' : (c.unchanged || ''), gone: c.gone ?? '',
        covers: c.covers === true,
      }));)",
                           {{"remote", elsewhere_->origin()}});
    std::vector<Case> out;
    for (const Json& c : table) {
      out.push_back({c["kind"], c["name"], c["markup"], c["keeps"].get<std::vector<std::string>>(), c["unchanged"],
                     c["gone"], c["covers"].get<bool>()});
    }
    return out;
  }

  // Forgets what came before: the script flag, the reports and the traffic.
  void reset_watch() {
    run("top.__ran = undefined; window.__violations.length = 0;");
    elsewhere_->hits.clear();
    traffic_ = {};
    loads_ = h->loads_started();
    windows_ = h->toplevels().size();
    asked_ = h->navigation_requests().size();
  }

  bool wait_status(const char* id, const std::string& expected) {
    return h->wait_for("document.querySelector('#statusbar #" + std::string(id) + "')?.textContent === " +
                       Json(expected).dump());
  }

  // Ctrl+O and the picker, as a person opens a file; false (a failure) when
  // the status bar never names it.
  bool open(const std::string& path, const std::string& name) {
    h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    if (!picker) {
      ADD_FAILURE() << "no open picker";
      return false;
    }
    h->answer(picker, ChooseFile{path});
    if (wait_status("status-file", name)) return true;
    ADD_FAILURE() << "the status bar never named " << name;
    return false;
  }

  // New, then Ctrl+V into the empty document. The page takes the
  // clipboard's markup as it is from the shell, not through WebKit's reader.
  bool paste(const std::string& markup) {
    // The events sent to the opened document marked it edited: New asks.
    if (run("return document.getElementById('status-dirty').textContent !== '';") == Json(true)) {
      h->answer_next(DialogKind::Message, PressButton{GTK_RESPONSE_OK});
    }
    h->press_key(GDK_KEY_n, GDK_CONTROL_MASK);
    if (!h->wait_for("document.getElementById('editor').innerHTML === '' &&"
                     " document.getElementById('status-dirty').textContent === ''")) {
      ADD_FAILURE() << "New did not empty the document";
      return false;
    }
    reset_watch();
    // The caret at the start of the document. A click would do the same,
    // except after a click on an SVG link or an image map area, when WebKit
    // leaves no selection for a while.
    run(R"(
      const editor = document.getElementById('editor');
      editor.focus();
      getSelection().collapse(editor, 0);)");
    h->paste(markup, "pasted as text");
    if (wait_status("status-dirty", "• Edited")) return true;
    ADD_FAILURE() << "the paste did not enter the document";
    return false;
  }

  // Every element gets the events inline handlers listen for; then a while
  // for anything started to run or to load.
  void exercise() {
    run(R"(
      const editor = Document.prototype.getElementById.call(document, 'editor');
      const mouse = ['mouseover', 'mouseenter', 'mousedown', 'mouseup', 'dblclick', 'pointerover', 'click', 'auxclick'];
      const plain = ['focus', 'focusin', 'input', 'change', 'toggle', 'load', 'error', 'animationstart', 'animationend',
                     'transitionend', 'beginEvent'];
      for (const el of Element.prototype.querySelectorAll.call(editor, '*')) {
        // WebKit opens a select's menu, which then holds the keys, for a
        // mousedown that script sends; a person's click never reaches the
        // select, which the cleaner made inert.
        if (el.closest('select') === null) {
          for (const type of mouse) el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));
        }
        for (const type of plain) el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
      }
      await new Promise((r) => setTimeout(r, 100));)");
  }

  // A real left click on every link-like element and control; how many there
  // were. A disabled button is left out: WebKit sends it no mouse event, so
  // that its click could not be counted.
  int click_links() {
    return click_centres("a, img[usemap], button:enabled, input[type=\"image\"], input[type=\"file\"], math");
  }

  // A real left click at the centre of every element of the document that
  // the selector matches; how many there were. The web view delivers clicks
  // in its own time: they are counted, so that nothing that follows can
  // arrive between them.
  int click_centres(const std::string& selector) {
    const Json points = run(R"(
      if (window.__pressed === undefined) document.addEventListener('mouseup', () => window.__pressed++, true);
      window.__pressed = 0;
      const editor = Document.prototype.getElementById.call(document, 'editor');
      return [...editor.querySelectorAll(args.selector)].map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });)",
                            {{"selector", selector}});
    for (const Json& p : points) h->click(p["x"].get<double>(), p["y"].get<double>());
    EXPECT_TRUE(h->wait_for("window.__pressed >= " + std::to_string(points.size()))) << "the clicks never arrived";
    run("await new Promise((r) => setTimeout(r, 150));");
    return static_cast<int>(points.size());
  }

  // The one judge, after a case entered by "open" or "paste".
  void judge(const Case& c, const std::string& entry) {
    const bool pasted = entry == "paste";
    const Json found = run(R"(
      const found = __hostile.inspectDocument();
      const editor = Document.prototype.getElementById.call(document, 'editor');
      const status = (id) => Document.prototype.querySelector.call(document, `#statusbar #${id}`).textContent;
      // Markup without what WebKit's insertion changes in harmless
      // formatting: inline styles, its marked spaces, and the editable
      // states that it drops.
      const plain = (root) => {
        for (const e of root.querySelectorAll('[style], [contenteditable]')) {
          e.removeAttribute('style');
          e.removeAttribute('contenteditable');
        }
        for (const s of root.querySelectorAll('span.Apple-converted-space')) s.replaceWith(...s.childNodes);
        return root.innerHTML.replaceAll('&nbsp;', ' ');
      };
      const received = document.implementation.createHTMLDocument('').createElement('div');
      received.innerHTML = args.markup;
      return { ...found,
        wrong: found.violations.filter((v) =>
          /^(script-src|frame-src|child-src|object-src|form-action|base-uri)/.test(v) || !v.includes(args.remote)),
        gone: args.gone === '' ? 0 : Element.prototype.querySelectorAll.call(editor, `:is(${args.gone})`).length,
        plain: plain(editor.cloneNode(true)), received: plain(received),
        address: location.href, dirty: status('status-dirty') };)",
                           {{"remote", elsewhere_->origin()}, {"gone", c.gone}, {"markup", c.markup}});
    ASSERT_TRUE(found.is_object());
    if (pasted) {
      EXPECT_EQ(text(found["dirty"]), "• Edited");
    }
    EXPECT_EQ(found["ran"], Json(false)) << "script ran";
    EXPECT_EQ(found["wrong"], Json::array()) << "the policy had to stop something the cleaner left";
    EXPECT_EQ(found["leftovers"], Json::array()) << "left in the document";
    EXPECT_EQ(found["shadowed"], Json::array()) << "the page's document is shadowed";
    EXPECT_EQ(listed(elsewhere_->hits), "[]") << "requests reached another origin";
    EXPECT_EQ(listed(traffic_.off_origin()), "[]") << "loads outside the page origin";
    EXPECT_EQ(listed(traffic_.downloads), "[]");
    EXPECT_EQ(text(found["address"]), "app://localhost/index.html");
    EXPECT_EQ(h->loads_started(), loads_) << "the page was replaced";
    EXPECT_EQ(h->toplevels().size(), windows_) << "a window opened";
    EXPECT_EQ(h->navigation_requests().size(), asked_)
        << "the web view was asked to navigate, to " << h->navigation_requests().back().uri;
    const std::string html = text(found["html"]);
    EXPECT_EQ(found["gone"], Json(0)) << c.gone << " stays in " << html;
    if (!pasted) {
      for (const std::string& piece : c.keeps) {
        EXPECT_NE(html.find(piece), std::string::npos) << "lost " << piece << " in " << html;
      }
      if (!c.unchanged.empty()) {
        EXPECT_EQ(html, c.markup) << "changed";
      }
      return;
    }
    // Pasted: judged against the markup put on the clipboard, less what
    // WebKit's insertion changes in harmless formatting.
    const std::string plain = text(found["plain"]), received = text(found["received"]);
    for (const std::string& piece : c.keeps) {
      if (received.find(piece) == std::string::npos) continue;
      EXPECT_NE(plain.find(piece), std::string::npos) << "lost " << piece << " in " << html;
    }
    if (c.unchanged == "always") {
      EXPECT_EQ(plain, received) << "changed";
    }
  }

  // The Bible panel shown, so that the judge of the page sees it.
  void show_panel() {
    run(R"(if (document.getElementById('bible-panel').hidden) document.querySelector('[data-cmd="toggle-bible"]').click();)");
  }

  // What is wrong with the page around the document; for a takeover case
  // after text was typed at its end, with real keys.
  Json page_around(const Case& c) {
    if (c.kind != "takeover") return run("return __hostile.inspectPage();");
    run(R"(
      const editor = Document.prototype.getElementById.call(document, 'editor');
      editor.focus();
      getSelection().collapse(editor, editor.childNodes.length);)");
    h->type_text(std::string(" ") + kTyped);
    // The page's input handler has run once the text is there.
    h->wait_for(std::string("document.getElementById('editor').textContent.includes('") + kTyped + "')");
    return run("return __hostile.inspectPage(args.typed, args.covers);", {{"typed", kTyped}, {"covers", c.covers}});
  }

  // Ctrl+S on an opened file; how much of `gone` the written file holds.
  Json saved_gone(const Case& c, const std::string& path) {
    h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
    if (!h->pump_until([&] { return read_whole_file(path).value_or("").find(kTyped) != std::string::npos; })) {
      ADD_FAILURE() << "not saved: the file holds " << read_whole_file(path).value_or("nothing");
      return Json(nullptr);
    }
    return run(R"(
      const box = document.implementation.createHTMLDocument('').createElement('div');
      box.innerHTML = args.saved;
      return args.gone === '' ? 0 : box.querySelectorAll(`:is(${args.gone})`).length;)",
               {{"saved", *read_whole_file(path)}, {"gone", c.gone}});
  }

  static constexpr const char* kTyped = "qqtyped";
  std::string corpus_;
  Elsewhere* elsewhere_ = nullptr;
  Traffic traffic_;
  gulong resource_handler_ = 0;
  gulong download_handler_ = 0;
  int loads_ = 0;
  std::size_t windows_ = 0;
  std::size_t asked_ = 0;
};

TEST_F(WebviewHostile, EveryCaseOpenedAndPastedRunsNothingLoadsNothingAndLeavesThePageWorking) {
  const std::vector<Case> all = cases();
  ASSERT_FALSE(all.empty());
  TempFolder dir;
  int links = 0, navigation_cases = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    SCOPED_TRACE(c.kind + ": " + c.name);
    // A fresh page for each case: nothing one case leaves can hide another.
    if (i > 0) {
      ASSERT_OK(h->close_all_dialogs());
      ASSERT_OK(h->restart_page());
      ASSERT_NO_FATAL_FAILURE(install_corpus());
    }
    show_panel();
    const bool clicked = c.kind == "navigation" || c.kind == "takeover";
    const bool navigation = c.kind == "navigation";
    navigation_cases += navigation;
    const std::string name = std::to_string(i) + ".html";
    const std::string path = dir.write(name, c.markup);
    {
      SCOPED_TRACE("open");
      reset_watch();
      if (open(path, name)) {
        exercise();
        if (clicked) links += click_links();
        judge(c, "open");
        EXPECT_EQ(page_around(c), Json::array()) << "the page around the document";
        if (c.kind == "takeover") {
          EXPECT_EQ(saved_gone(c, path), Json(0)) << c.gone << " saved";
        }
      }
    }
    {
      SCOPED_TRACE("paste");
      if (paste(c.markup)) {
        exercise();
        if (clicked) links += click_links();
        judge(c, "paste");
        EXPECT_EQ(page_around(c), Json::array()) << "the page around the document";
      }
    }
  }
  EXPECT_GE(links, 2 * navigation_cases) << "the navigation cases were clicked";
}

// The keys of the corpus's typing cases, as Playwright names them.
struct NamedKey {
  const char* name;
  unsigned keyval;
  unsigned modifiers;
};
constexpr NamedKey kNamedKeys[] = {{"Control+End", GDK_KEY_End, GDK_CONTROL_MASK}, {"Enter", GDK_KEY_Return, 0}};

TEST_F(WebviewHostile, TypingRightAfterAnOpenOrAPasteGoesIntoTheTextAndSavesAsItShows) {
  const Json table = run(R"(
    return __hostile.TYPING.map((c) => ({ name: c.name, markup: c.markup, keys: c.keys ?? [],
                                          typed: c.typed ?? __hostile.TYPED, keeps: c.keeps ?? [] }));)");
  ASSERT_TRUE(table.is_array() && !table.empty());
  TempFolder dir;
  int files = 0;
  for (const Json& c : table) {
    for (const std::string entry : {"open", "paste"}) {
      SCOPED_TRACE(text(c["name"]) + " (" + entry + ")");
      ASSERT_OK(h->close_all_dialogs());
      ASSERT_OK(h->restart_page());
      ASSERT_NO_FATAL_FAILURE(install_corpus());
      const std::string name = std::to_string(files++) + ".html";
      const std::string path = dir.write(name, entry == "open" ? text(c["markup"]) : "");
      if (!open(path, name)) continue;
      if (entry == "paste") {
        h->paste(text(c["markup"]), "pasted as text");
        if (!wait_status("status-dirty", "• Edited")) {
          ADD_FAILURE() << "the paste did not enter the document";
          continue;
        }
      }
      // A painted frame: the engine gives an element marked autofocus the
      // focus before it paints. Then every key is counted as it is released.
      run(R"(
        window.__released = 0;
        addEventListener('keyup', () => window.__released++, true);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));)");
      std::size_t keys = 0;
      for (const Json& key : c["keys"]) {
        const auto* named = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                         [&](const NamedKey& k) { return key == k.name; });
        ASSERT_NE(named, std::end(kNamedKeys)) << "no key named " << key;
        h->press_key(named->keyval, named->modifiers);
        ++keys;
      }
      const std::string typed = text(c["typed"]);
      h->type_text(typed);
      keys += g_utf8_strlen(typed.c_str(), -1);
      ASSERT_TRUE(h->wait_for("window.__released >= " + std::to_string(keys)));
      const Json before = run(R"(
        return { shown: document.getElementById('editor').innerText, focus: document.activeElement.outerHTML.slice(0, 80) };)");

      // Saved to its own path, and opened again.
      ASSERT_EQ(std::remove(path.c_str()), 0);
      h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
      ASSERT_TRUE(h->pump_until([&] { return read_whole_file(path).has_value(); })) << "not saved";
      // The page has the write's answer once the unsaved mark is gone.
      ASSERT_TRUE(wait_status("status-dirty", ""));
      const std::string saved = *read_whole_file(path);
      run(R"(
        window.__replaced = false;
        new MutationObserver((_, o) => { o.disconnect(); window.__replaced = true; })
          .observe(document.getElementById('editor'), { childList: true });)");
      if (!open(path, name)) continue;
      ASSERT_TRUE(h->wait_for("window.__replaced"));
      const std::string shown = text(before["shown"]);
      EXPECT_NE(shown.find(typed), std::string::npos)
          << "typed with the focus on " << text(before["focus"]) << ", the document shows " << shown;
      EXPECT_EQ(text(run("return document.getElementById('editor').innerText;")), shown) << "saved as " << saved;
      for (const Json& piece : c["keeps"]) {
        EXPECT_NE(saved.find(text(piece)), std::string::npos) << text(piece) << " not in " << saved;
      }
    }
  }
}

TEST_F(WebviewHostile, ADocumentOpenedPastedOrDroppedShowsAsItReadsAndSavesOpensAndSavesAgainAsItShowed) {
  const Json table = run("return __hostile.SAVED_AS_SHOWN;");
  ASSERT_TRUE(table.is_array() && !table.empty());
  TempFolder dir;
  int files = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Json& c = table[i];
    for (const std::string entry : {"open", "paste", "drop"}) {
      SCOPED_TRACE(text(c["name"]) + " (" + entry + ")");
      ASSERT_OK(h->close_all_dialogs());
      ASSERT_OK(h->restart_page());
      ASSERT_NO_FATAL_FAILURE(install_corpus());
      const std::string name = std::to_string(files++) + ".html";
      const std::string path = dir.write(name, entry == "open" ? text(c["markup"]) : "");
      if (!open(path, name)) continue;
      if (entry == "paste") {
        h->paste(text(c["markup"]), "pasted as text");
      } else if (entry == "drop") {
        const Json at = run(R"(const r = document.getElementById('editor').getBoundingClientRect();
          return [r.left + 20, r.top + 20];)");
        ASSERT_OK(h->drop(text(c["markup"]), "dropped as text", at[0].get<double>(), at[1].get<double>()));
      }
      if (entry != "open" && !wait_status("status-dirty", "• Edited")) {
        ADD_FAILURE() << "the " << entry << " did not enter the document";
        continue;
      }
      const std::string judge = "return __hostile.shownOtherwise(__hostile.SAVED_AS_SHOWN[args.i]);";
      EXPECT_EQ(run(judge, {{"i", i}}), Json::array());

      // Saved to its own path, opened again and saved again: the file is
      // written anew (its old one taken away first) each time.
      const auto save = [&]() -> std::string {
        EXPECT_EQ(std::remove(path.c_str()), 0);
        h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
        EXPECT_TRUE(h->pump_until([&] { return read_whole_file(path).has_value(); })) << "not saved";
        EXPECT_TRUE(wait_status("status-dirty", ""));
        return read_whole_file(path).value_or("");
      };
      const std::string saved = save();
      if (entry == "open") {
        EXPECT_EQ(saved, text(c["saved"]));
      }
      run(R"(
        window.__replaced = false;
        new MutationObserver((_, o) => { o.disconnect(); window.__replaced = true; })
          .observe(document.getElementById('editor'), { childList: true });)");
      if (!open(path, name)) continue;
      ASSERT_TRUE(h->wait_for("window.__replaced"));
      EXPECT_EQ(run(judge, {{"i", i}}), Json::array()) << "saved as " << saved;
      EXPECT_EQ(save(), saved);
    }
  }
}

// A form shadowed otherwise than by its controls' own names goes, in this engine too.
TEST_F(WebviewHostile, AFormShadowedOtherwiseThanByItsControlsOwnNamesGoesWithWhatItHolds) {
  EXPECT_EQ(run("return await __hostile.cleanedOtherwiseShadowed();"),
            Json({{"an element not so named", "<p>After.</p>"},
                  {"controls named otherwise", "<p>After.</p>"},
                  {"no element", "<p>After.</p>"}}));
}

TEST_F(WebviewHostile, AClickOnAControlOfTheDocumentLeavesTheTypingInTheText) {
  TempFolder dir;
  const Json controls = run("return __hostile.CONTROLS;");
  ASSERT_TRUE(controls.is_object());
  ASSERT_TRUE(open(dir.write("c.html", text(controls["markup"])), "c.html"));
  // The page has taken a click once the pointer's release or the caret's
  // move reaches it: WebKit sends a disabled button no mouse event.
  run(R"(
    window.__released = 0;
    addEventListener('keyup', () => window.__released++, true);
    addEventListener('mouseup', () => (window.__clicked = true), true);
    document.addEventListener('selectionchange', () => (window.__clicked = true));)");
  std::size_t keys = 0;
  int i = 0;
  for (const Json& selector : controls["clicked"]) {
    SCOPED_TRACE(text(selector));
    const std::string typed = std::string(kTyped) + std::to_string(i++);
    const Json at = run(R"(
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      window.__clicked = false;
      const r = document.getElementById('editor').querySelector(args.selector).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)",
                        {{"selector", selector}});
    ASSERT_TRUE(at.is_object());
    h->click(at["x"].get<double>(), at["y"].get<double>());
    ASSERT_TRUE(h->wait_for("window.__clicked"));
    h->type_text(typed);
    keys += typed.size();
    ASSERT_TRUE(h->wait_for("window.__released >= " + std::to_string(keys)));
    const Json found = run(R"(
      return { text: document.getElementById('editor').textContent, focus: document.activeElement.outerHTML.slice(0, 80) };)");
    EXPECT_NE(text(found["text"]).find(typed), std::string::npos) << "typed with the focus on " << text(found["focus"]);
  }
}

TEST_F(WebviewHostile, TheHostsInjectedScriptsRunUnderThePolicy) {
  // The policy in force is the project's one line, and it holds: a script
  // element added to the page does not run, a style element does not apply,
  // a style attribute does.
  std::optional<std::string> policy = read_whole_file(kPolicyFile);
  ASSERT_TRUE(policy);
  while (!policy->empty() && (policy->back() == '\n' || policy->back() == '\r')) policy->pop_back();
  const Json page = run(R"(
    const header = (await fetch('/index.html')).headers.get('Content-Security-Policy');
    const script = document.createElement('script');
    script.textContent = 'top.__inline = 1';
    document.head.append(script);
    const style = document.createElement('style');
    style.textContent = '#toolbar { display: none; }';
    document.head.append(style);
    document.getElementById('status-info').setAttribute('style', 'display: none');
    await new Promise((r) => setTimeout(r, 50));
    const shown = (id) => getComputedStyle(document.getElementById(id)).display;
    return { header, inline: top.__inline ?? null, violations: window.__violations,
             styled: [shown('toolbar'), shown('status-info')],
             commands: typeof window.shellApi?.shellCommands?.callCommand,
             dialogs: Object.keys(window.shellApi?.shellDialogs ?? {}),
             badge: document.getElementById('edition-badge').textContent };)");
  EXPECT_EQ(text(page["header"]), *policy);
  EXPECT_EQ(page["inline"], Json(nullptr));
  EXPECT_EQ(page["violations"], Json::array({"script-src-elem inline", "style-src-elem inline"}));
  EXPECT_EQ(page["styled"], Json::array({"flex", "none"}));
  // The shell's scripts are there and answer: the start routine's identity
  // came through app_info, and so does a call now.
  EXPECT_EQ(text(page["commands"]), "function");
  EXPECT_EQ(page["dialogs"], Json::array({"openFilePicker", "saveFilePicker", "confirmBox"}));
  EXPECT_EQ(text(page["badge"]), "Orvane");
  Result<Json> info = h->command("app_info");
  ASSERT_OK(info);
  EXPECT_EQ(info.value().value("name", ""), "Orvane");
  // And the confirm box shows and answers.
  PendingScript asked = h->start("return await window.shellApi.shellDialogs.confirmBox('Go on?', { title: 'Check' });");
  Dialog box = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(box);
  EXPECT_EQ(box.text(), "Go on?");
  h->answer(box, PressButton{GTK_RESPONSE_OK});
  Result<Json> answered = h->finish(asked);
  ASSERT_OK(answered);
  EXPECT_EQ(answered.value(), Json(true));
}

TEST_F(WebviewHostile, ADocumentWithRemoteImagesOpensShowsThemMissingAndSavesBackUnchanged) {
  const std::string remote = elsewhere_->origin();
  const std::string markup = "<p>Photo: <img src=\"" + remote + "/photo.jpg\" alt=\"photo\"> and <img srcset=\"" +
                             remote + "/x.png 1x\" alt=\"set\"></p>";
  TempFolder dir;
  const std::string path = dir.write("photos.html", markup);
  reset_watch();
  ASSERT_TRUE(open(path, "photos.html"));
  ASSERT_TRUE(h->wait_for("[...document.querySelectorAll('#editor img')].every((img) => img.complete)"));
  EXPECT_EQ(run("return [...document.querySelectorAll('#editor img')].map((img) => img.naturalWidth);"),
            Json::array({0, 0}));

  // Saved to its own path, without a picker: byte for byte what was opened.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  EXPECT_TRUE(h->pump_until([&] { return read_whole_file(path) == markup; }))
      << "the file holds " << read_whole_file(path).value_or("nothing");
  EXPECT_EQ(listed(elsewhere_->hits), "[]");
  EXPECT_EQ(listed(traffic_.off_origin()), "[]");
  EXPECT_EQ(run("return window.__violations.filter((v) => !v.startsWith('img-src ' + args.remote));",
                {{"remote", remote}}),
            Json::array());
}

// Markup without attributes is judged as any other, in this engine too.
TEST_F(WebviewHostile, MarkupWithoutAttributesIsCleanedAsMarkupWithThem) {
  EXPECT_EQ(run(R"(
    const corpus = __hostile.CASES.map((c) => __hostile.expand(c.markup, { remote: 'http://127.0.0.1:9' }));
    return await __hostile.cleanerDisagreements([...__hostile.BARE_MARKUP, ...corpus]);)"),
            Json::array());
}

// Whatever has an address is held as a link, even where the cleaner did not
// see it: in WebKit a MathML element with an href is a link.
TEST_F(WebviewHostile, TheClickGuardHoldsEveryElementWithAnAddress) {
  run(R"(
    document.getElementById('editor').innerHTML =
      `<p>m <math href="${args.remote}/math"><mi>x</mi></math> <math><mi href="${args.remote}/mi">y</mi></math>` +
      ` <svg width="60" height="20"><a xlink:href="${args.remote}/xlink"><rect width="60" height="20"></rect></a></svg></p>`;)",
      {{"remote", elsewhere_->origin()}});
  reset_watch();
  EXPECT_EQ(click_centres("math mi, svg rect"), 3);
  EXPECT_EQ(h->navigation_requests().size(), asked_)
      << "the web view was asked to navigate, to " << h->navigation_requests().back().uri;
  EXPECT_EQ(listed(elsewhere_->hits), "[]");
}

// The watchers themselves: the second server counts a connection, and the
// web view reports the page's own loads.
TEST_F(WebviewHostile, TheWatchersSeeWhatTheyWatch) {
  reset_watch();
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* connection =
      g_socket_client_connect_to_uri(client, elsewhere_->origin().c_str(), 80, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  static constexpr char kRequest[] = "GET /probe HTTP/1.1\r\nHost: x\r\n\r\n";
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), kRequest, sizeof kRequest - 1,
                            nullptr, nullptr, nullptr);
  EXPECT_TRUE(h->pump_until([&] { return listed(elsewhere_->hits) == "[GET /probe HTTP/1.1]"; }))
      << listed(elsewhere_->hits);
  g_object_unref(connection);
  g_object_unref(client);

  run("await fetch('/styles.css?probe');");
  EXPECT_NE(std::find(traffic_.loads.begin(), traffic_.loads.end(), "app://localhost/styles.css?probe"),
            traffic_.loads.end())
      << listed(traffic_.loads);
}

}  // namespace
}  // namespace orvane::shell::testing
