// Files whose names or texts UTF-8 cannot hold as they are, through the real
// pickers, the page and the file commands: a name is bytes, and a document
// may hold half of a surrogate pair.
#include "webview/webview_test_fixture.h"

#include <glib/gstdio.h>

#include <filesystem>

namespace orvane::shell::testing {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

class WebviewFiles : public WebviewTest {
 protected:
  // Picks the file at `path` in an open picker as a person clicks it in its
  // list, then presses Open; with `all`, every file of its folder, as
  // Ctrl+A does. Selecting by name takes a name's own bytes, which a typed
  // location cannot.
  void pick_in(const Dialog& picker, const std::string& path, std::size_t all = 0) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(picker.window);
    const auto chosen = [&] {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      const std::size_t count = g_slist_length(names);
      g_slist_free_full(names, g_free);
      return count;
    };
    // Selected once the picker has loaded the folder, which selecting opens.
    gtk_file_chooser_select_filename(chooser, path.c_str());
    ASSERT_TRUE(h->pump_until([&] { return chosen() == 1; })) << path;
    if (all > 1) {
      gtk_file_chooser_select_all(chooser);
      ASSERT_TRUE(h->pump_until([&] { return chosen() == all; }));
    }
    h->answer(picker, PressButton{GTK_RESPONSE_ACCEPT});
  }
  // The status bar and both titles, the page's and the window's.
  Json shown() {
    Json out = run(R"(
      const $ = (id) => document.getElementById(id).textContent;
      return { file: $('status-file'), dirty: $('status-dirty'), title: document.title };)");
    const char* window_title = gtk_window_get_title(h->window());
    out["window"] = window_title ? window_title : "";
    return out;
  }
  bool wait_status(const std::string& file, const std::string& dirty) {
    return h->wait_for("document.getElementById('status-file').textContent === " + Json(file).dump() +
                       " && document.getElementById('status-dirty').textContent === " + Json(dirty).dump());
  }
  std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A Latin-1 name from an old disk: Open reads it, Save writes it back under
// the same bytes, and the status bar and titles show U+FFFD for its byte.
TEST_F(WebviewFiles, AFileWhoseNameIsNotUtf8OpensAndSavesUnderItsOwnName) {
  TempFolder dir;
  const std::string path = dir.write("caf\xE9.html", "<p>old words</p>");
  h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker);
  pick_in(picker, path);

  const std::string readable = std::string("caf") + kFffd + ".html";
  ASSERT_TRUE(wait_status(readable, "")) << shown().dump();
  EXPECT_EQ(text(run("return document.getElementById('editor').innerHTML;")), "<p>old words</p>");
  ASSERT_TRUE(h->pump_until([&] { return shown()["window"] == readable + " — Orvane"; })) << shown().dump();
  EXPECT_EQ(text(shown()["title"]), readable + " — Orvane");

  run("const e = document.getElementById('editor'); e.focus();"
      " document.getSelection().selectAllChildren(e.firstChild); document.getSelection().collapseToEnd();");
  h->type_text(" and new");
  ASSERT_TRUE(wait_status(readable, "• Edited"));
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);  // the document's own path: no picker
  ASSERT_TRUE(wait_status(readable, ""));
  EXPECT_EQ(read_whole_file(path), "<p>old words and new</p>");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"caf\xE9.html"});
}

// A new document saved into a folder of such a name lands in that folder.
TEST_F(WebviewFiles, SavingIntoAFolderWhoseNameIsNotUtf8WritesThere) {
  TempFolder dir;
  const std::string folder = dir.file("d\xFCr");
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  run("const e = document.getElementById('editor'); e.focus(); document.execCommand('insertText', false, 'Hi');");
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  Dialog picker = h->wait_for_dialog(DialogKind::Save);
  ASSERT_TRUE(picker);
  h->answer(picker, ChooseFile{folder + "/notes.html"});
  ASSERT_TRUE(wait_status("notes.html", "")) << shown().dump();
  EXPECT_EQ(read_whole_file(folder + "/notes.html"), "Hi");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d\xFCr"});
}

// The picker's answer for several files (all of a folder): each name as the
// page holds it, and each read back through the bridge under its own bytes.
TEST_F(WebviewFiles, SeveralPickedNamesEachReadBackUnderTheirOwnBytes) {
  TempFolder dir;
  const std::string latin = dir.write("caf\xE9.txt", "one");
  dir.write("plain.txt", "two");
  PendingScript asked = h->start(R"(
    const paths = await window.shellApi.shellDialogs.openFilePicker({ multiple: true, filters: [] });
    const call = window.shellApi.shellCommands.callCommand;
    const texts = [];
    for (const path of paths) texts.push(await call('read_file', { path }));
    // The lone surrogates written out, so that the answer is JSON a strict reader takes.
    const spelt = (p) => p.slice(p.lastIndexOf('/') + 1).replace(/\p{Cs}/gu, (c) => `<${c.charCodeAt(0).toString(16)}>`);
    return paths.map((p, i) => spelt(p) + '=' + texts[i]).sort();)");
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker);
  pick_in(picker, latin, 2);
  Result<Json> answered = h->finish(asked);
  ASSERT_OK(answered);
  EXPECT_EQ(answered.value(), Json::array({"caf<dce9>.txt=one", "plain.txt=two"}));
}

// Half of a surrogate pair in the document (it comes with pasted text): the
// save succeeds, with U+FFFD in its place and every other character as it was.
TEST_F(WebviewFiles, ADocumentWithALoneSurrogateSavesWithTheReplacementCharacter) {
  for (const char* name : {"lone.txt", "lone.html"}) {
    SCOPED_TRACE(name);
    ASSERT_OK(h->restart_page());
    TempFolder dir;
    run(R"(const e = document.getElementById('editor'); e.focus();
           document.execCommand('insertText', false, 'caf\u00e9 \ud83d\udcd6 \ud800 and \udfff');)");
    h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
    Dialog picker = h->wait_for_dialog(DialogKind::Save);
    ASSERT_TRUE(picker);
    h->answer(picker, ChooseFile{dir.file(name)});
    ASSERT_TRUE(wait_status(name, "")) << shown().dump();
    EXPECT_EQ(read_whole_file(dir.file(name)),
              std::string("caf\xC3\xA9 \xF0\x9F\x93\x96 ") + kFffd + " and " + kFffd);
  }
}

}  // namespace
}  // namespace orvane::shell::testing
