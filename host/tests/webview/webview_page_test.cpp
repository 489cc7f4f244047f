// The page in the real web view: served through the app scheme from the
// embedded assets, started with the identity that app_info reports, and
// marking the references typed into it.
#include "webview/webview_test_fixture.h"

#include <glib.h>

namespace orvane::shell::testing {
namespace {

using WebviewPage = WebviewTest;

TEST_F(WebviewPage, StartsFromTheEmbeddedPageWithTheIdentityOfAppInfo) {
  EXPECT_STREQ(webkit_web_view_get_uri(h->view()), "app://localhost/index.html");
  const Json page = run(R"(
    const $ = (id) => document.getElementById(id);
    return {
      origin: location.origin,
      secure: isSecureContext,
      badge: $('edition-badge').textContent,
      title: document.title,
      panelOpen: !$('bible-panel').hasAttribute('hidden'),
      file: $('status-file').textContent,
    };)");
  EXPECT_EQ(text(page["origin"]), "app://localhost");
  EXPECT_EQ(page["secure"], Json(true));
  EXPECT_EQ(text(page["badge"]), "Orvane");
  EXPECT_EQ(text(page["title"]), "Untitled — Orvane");
  EXPECT_EQ(page["panelOpen"], Json(true));
  EXPECT_EQ(text(page["file"]), "Untitled");
  // The window takes the page's title.
  EXPECT_TRUE(h->pump_until([&] {
    const char* title = gtk_window_get_title(h->window());
    return title && std::string(title) == "Untitled — Orvane";
  }));
  Result<Json> title = h->evaluate("document.title");
  ASSERT_OK(title);
  EXPECT_EQ(title.value(), Json("Untitled — Orvane"));

  // The record itself, in its key order: the bridge carries replies as text.
  Result<Json> info = h->command("app_info");
  ASSERT_OK(info);
  EXPECT_EQ(info.value().dump(),
            R"({"edition":"bible","name":"Orvane","slug":"orvane","hasCodingTools":false,"bibleProminent":true})");
}

// The harness runs the program's own start-up: each part it puts together
// is in place, as the program has it.
TEST_F(WebviewPage, RunsOnTheProgramsOwnStartUp) {
  // The command handler answers the page's own commands.
  Result<Json> info = h->command("app_info");
  ASSERT_OK(info);
  EXPECT_EQ(info.value().value("name", ""), "Orvane");
  // The shell's own services follow, with the package's identity.
  Result<Json> version = h->command("plugin:app|version");
  ASSERT_OK(version);
  EXPECT_EQ(version.value(), Json("0.1.1"));
  // The dialog service is there under its name, with its page script, which
  // puts the native boxes in place of the page's alert and confirm.
  const Json page = run(R"(
    return {
      alert: String(window.alert).includes('[native code]'),
      confirm: String(window.confirm).includes('[native code]'),
      pickers: typeof window.shellApi?.shellDialogs?.saveFilePicker,
    };)");
  EXPECT_EQ(page, Json({{"alert", false}, {"confirm", false}, {"pickers", "function"}}));
  // The context's window: its size, its icon, and no GPU compositing.
  int width = 0, height = 0;
  gtk_window_get_default_size(h->window(), &width, &height);
  EXPECT_EQ(width, 1040);
  EXPECT_EQ(height, 720);
  EXPECT_NE(gtk_window_get_icon(h->window()), nullptr);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(h->view())),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST_F(WebviewPage, TheBibleTextArrivesWhole) {
  gchar* bytes = nullptr;
  gsize size = 0;
  ASSERT_TRUE(g_file_get_contents(ORVANE_PAGE_DIR "/assets/kjv.json", &bytes, &size, nullptr));
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes), size);
  const std::string expected_digest = digest;
  g_free(digest);
  g_free(bytes);

  const Json got = run(R"(
    const response = await fetch('/assets/kjv.json');
    const body = await response.arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
    const books = JSON.parse(new TextDecoder().decode(body));
    const chapters = Object.values(books).flat();
    return {
      status: response.status,
      type: response.headers.get('Content-Type'),
      size: body.byteLength,
      digest: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''),
      books: Object.keys(books).length,
      chapters: chapters.length,
      verses: chapters.flat().length,
    };)");
  EXPECT_EQ(got["status"], Json(200));
  EXPECT_TRUE(text(got["type"]).starts_with("application/json")) << got["type"];
  EXPECT_EQ(got["size"], Json(size));
  EXPECT_EQ(text(got["digest"]), expected_digest);
  EXPECT_EQ(got["books"], Json(66));
  EXPECT_EQ(got["chapters"], Json(1189));
  EXPECT_EQ(got["verses"], Json(31102));

  // The Scripture engine reads that text.
  Result<Json> verse = h->call(
      "const bible = await import('./bible.js'); await bible.loadBible();"
      " return bible.lookup(args.reference).verses[0].text;",
      {{"reference", "John 3:16"}});
  ASSERT_OK(verse);
  EXPECT_EQ(text(verse.value()).substr(0, 26), "For God so loved the world");
}

TEST_F(WebviewPage, ReferencesTypedWithTheKeyboardAreUnderlined) {
  ASSERT_OK(h->wait_bible());
  run("document.getElementById('editor').focus();");
  const std::string typed = "Read John 3:16 and Gen 1:1, not Hezekiah 2:3.";
  h->type_text(typed);
  // The keys reach the web process one by one and the marks follow a little
  // later: the marks of "Gen 1:1" can stand while the last words come in, and
  // be set anew under the pictures below, so wait for those of the whole text.
  ASSERT_TRUE(wait_for_marks("document.getElementById('editor').innerText === " + Json(typed).dump(),
                             "John 3:16|Gen 1:1"));
  // The document is what was typed: the marks never enter its markup.
  const Json marked = run(R"(
    const editor = document.getElementById('editor');
    const rectOf = (range) => {
      const r = range.getBoundingClientRect();
      return { x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width) + 1, h: Math.ceil(r.height) + 3 };
    };
    const words = document.createRange();
    const node = editor.firstChild;
    const at = node.data.indexOf('Hezekiah 2:3');
    words.setStart(node, at);
    words.setEnd(node, at + 'Hezekiah 2:3'.length);
    document.activeElement.blur();  // no caret in the pictures
    return {
      text: editor.innerText,
      markup: editor.innerHTML,
      refs: [...CSS.highlights.get('bible-ref')].map(String),
      rects: [...CSS.highlights.get('bible-ref')].map(rectOf),
      plain: rectOf(words),
      dirty: document.getElementById('status-dirty').textContent,
    };)");
  EXPECT_EQ(text(marked["text"]), "Read John 3:16 and Gen 1:1, not Hezekiah 2:3.");
  EXPECT_EQ(text(marked["markup"]), "Read John 3:16 and Gen 1:1, not Hezekiah 2:3.");
  EXPECT_EQ(marked["refs"].dump(), R"(["John 3:16","Gen 1:1"])");
  EXPECT_EQ(text(marked["dirty"]), "• Edited");

  // WebKit paints the mark: the pictures with and without it differ under
  // each reference and nowhere under the words that are none.
  const std::string frame = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  run(frame);
  Result<Snapshot> with_marks = h->snapshot();
  ASSERT_OK(with_marks);
  run("globalThis.__marks = CSS.highlights.get('bible-ref'); CSS.highlights.delete('bible-ref');" + frame);
  Result<Snapshot> without = h->snapshot();
  ASSERT_OK(without);
  run("CSS.highlights.set('bible-ref', globalThis.__marks);");
  for (const Json& rect : marked["rects"]) {
    EXPECT_GT(differing_pixels(with_marks.value(), without.value(), rect), 0) << rect;
  }
  EXPECT_EQ(differing_pixels(with_marks.value(), without.value(), marked["plain"]), 0);
}

TEST_F(WebviewPage, APasteThroughTheClipboardEntersTheDocumentAndIsMarked) {
  ASSERT_OK(h->wait_bible());
  run("document.getElementById('editor').focus();");
  h->paste("<b>Bold</b> Rom 8:28", "Bold Rom 8:28");
  ASSERT_TRUE(h->wait_for("CSS.highlights.get('bible-ref')?.size === 1"));
  const Json got = run(R"(
    const editor = document.getElementById('editor');
    return { bold: editor.querySelector('b')?.textContent ?? null,
             ref: String([...CSS.highlights.get('bible-ref')][0]) };)");
  EXPECT_EQ(text(got["bold"]), "Bold");
  EXPECT_EQ(text(got["ref"]), "Rom 8:28");
}

}  // namespace
}  // namespace orvane::shell::testing
