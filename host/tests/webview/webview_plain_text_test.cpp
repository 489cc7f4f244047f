// A text file in the real web view, with real keys: opened, edited and saved
// as text, its bytes are the file's with exactly the edits made; the caret
// moves across its lines.
#include "webview/webview_test_fixture.h"

#include <glib/gstdio.h>

#include <optional>

namespace orvane::shell::testing {
namespace {

// Prose as most text files hold it: a paragraph a line, long enough to wrap.
std::string paragraph(int n) {
  std::string text = "Paragraph " + std::to_string(n) + ":";
  while (text.size() < 560) text += " and God saw the light, that it was good";
  return text;
}

class WebviewPlainText : public WebviewTest {
 protected:
  std::string html() { return text(run("return document.getElementById('editor').innerHTML;")); }
  bool wait_status(const std::string& id, const std::string& shows) {
    return h->wait_for("document.getElementById('" + id + "').textContent === " + Json(shows).dump());
  }
  // Ctrl+O and the file chosen in the picker; the document shown is unedited.
  void open(const std::string& path, const std::string& name) {
    h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    ASSERT_TRUE(picker);
    h->answer(picker, ChooseFile{path});
    ASSERT_TRUE(wait_status("status-file", name));
  }
  // Ctrl+S to the document's own path; what the file holds then.
  std::string save(const std::string& path) {
    EXPECT_EQ(g_remove(path.c_str()), 0);
    h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
    EXPECT_TRUE(h->pump_until([&] { return read_whole_file(path).has_value(); }));
    EXPECT_TRUE(wait_status("status-dirty", ""));
    return read_whole_file(path).value_or("<not written>");
  }
  // A real click just inside the first character of `words` (of the
  // document's first text when empty), scrolled into view: the caret goes
  // before it. Returns once the page has seen the button released.
  void click_before(const std::string& words = "") {
    const Json at = run(R"(
      const walker = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      while (walker.nextNode() && !walker.currentNode.data.includes(args.words));
      const node = walker.currentNode;
      const offset = node.data.indexOf(args.words);
      window.__clicked = false;
      addEventListener('mouseup', () => (window.__clicked = true), { once: true, capture: true });
      const range = document.createRange();
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      const seen = range.getBoundingClientRect();
      if (seen.top < 0 || seen.bottom > innerHeight) document.querySelector('main').scrollBy(0, seen.top - innerHeight / 2);
      const r = range.getBoundingClientRect();
      return { x: r.left + 1, y: r.top + r.height / 2 };)",
                        {{"words", words}});
    ASSERT_TRUE(at.is_object());
    h->click(at["x"].get<double>(), at["y"].get<double>());
    ASSERT_TRUE(h->wait_for("window.__clicked"));
  }
  // Keys pressed, one after the other; settle() waits until the page has
  // seen every one of them released: whatever a key does on its press has
  // happened by then.
  void press(unsigned keyval, unsigned modifiers = 0) {
    if (pressed_ == 0) {
      run("window.__keyUps = 0; addEventListener('keyup', () => window.__keyUps++, true);");
    }
    h->press_key(keyval, modifiers);
    ++pressed_;
  }
  void type(const std::string& keys) {
    for (const char c : keys) press(c == '\n' ? GDK_KEY_Return : c == '\b' ? GDK_KEY_BackSpace : gdk_unicode_to_keyval(c));
  }
  void settle() { ASSERT_TRUE(h->wait_for("window.__keyUps >= " + std::to_string(pressed_))) << html(); }

  int pressed_ = 0;
};

TEST_F(WebviewPlainText, EditsTypedIntoATextOfLongLinesAreSavedExactly) {
  // Sixty paragraphs with an empty line after each: a hundred and twenty
  // lines, the hundred-and-first beginning the second group of lines.
  std::string file;
  for (int n = 1; n <= 60; ++n) file += paragraph(n) + "\n\n";
  file.pop_back();
  TempFolder dir;
  const std::string path = dir.write("sermon.txt", file);
  ASSERT_NO_FATAL_FAILURE(open(path, "sermon.txt"));
  ASSERT_NO_FATAL_FAILURE(click_before());

  type("One\nTwo");                       // a Return between two words
  press(GDK_KEY_Return, GDK_SHIFT_MASK);  // a line break inside the line
  type("Three\b\b");                      // a typo taken back
  type("\n\b");                           // a Return, and the lines joined again
  // At the end: the empty line after the last line feed taken out, and a
  // line break at the end of the last line, which the engine doubles there.
  press(GDK_KEY_End, GDK_CONTROL_MASK);
  press(GDK_KEY_BackSpace);
  press(GDK_KEY_Return, GDK_SHIFT_MASK);
  type("Amen.");
  ASSERT_NO_FATAL_FAILURE(settle());
  // Lines joined to the empty one above them, in a group and across two.
  for (const char* words : {"Paragraph 2:", "Paragraph 51:"}) {
    ASSERT_NO_FATAL_FAILURE(click_before(words));
    press(GDK_KEY_BackSpace);
    ASSERT_NO_FATAL_FAILURE(settle());
  }
  ASSERT_TRUE(wait_status("status-dirty", "• Edited"));

  std::string edited = "One\nTwo\nThr";
  for (int n = 1; n <= 60; ++n) edited += paragraph(n) + (n == 60 ? "\nAmen." : n == 1 || n == 50 ? "\n" : "\n\n");
  EXPECT_EQ(save(path), edited) << html();
}

TEST_F(WebviewPlainText, ATextOpenedAndSavedUnchangedKeepsItsBytesAndHasABlockALine) {
  std::string long_file;
  for (int i = 0; i < 200; ++i) long_file += paragraph(i) + "\n\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> saved = std::nullopt;  // when not the same bytes
  };
  const Case cases[] = {
      {"empty", ""},
      {"one line", "In the beginning"},
      {"a line feed at the end", "In the beginning\n"},
      {"blank lines at the start", "\n\nIn the beginning"},
      {"blank lines at the end", "In the beginning\n\n\n"},
      {"many blank lines", "one\n\n\n\n\n\n\n\ntwo"},
      {"line feeds only", "\n\n\n"},
      {"runs of spaces and tabs", "two  spaces,   three\tand a tab\t  "},
      {"a line of only spaces", "above\n    \nbelow"},
      {"spaces at line starts", "  indented\n\t tabbed\n"},
      {"a long file", long_file},
      {"CRLF line ends, saved as LF", "one\r\ntwo\r\n\r\nthree", "one\ntwo\n\nthree"},
  };
  const std::string shape_probe =
      read_whole_file(ORVANE_PAGE_DIR "/../tests/browser/plain-text-shape.js").value_or("() => 'no shape probe'");
  TempFolder dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name of its own: the status bar names the file once it is open.
    const std::string name = "file-" + std::to_string(++n) + ".txt";
    const std::string path = dir.write(name, c.bytes);
    ASSERT_NO_FATAL_FAILURE(open(path, name));
    const Json shape = run("return (" + shape_probe + ")();");
    std::size_t lines = c.bytes.empty() ? 0 : 1;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) lines += c.bytes[i] == '\n' || (c.bytes[i] == '\r' && c.bytes[i + 1] != '\n');
    EXPECT_EQ(shape, Json({{"lines", lines}, {"own", true}, {"siblings", true}, {"placeholder", c.bytes.empty()}}));
    EXPECT_EQ(save(path), c.saved.value_or(c.bytes));
  }
}

TEST_F(WebviewPlainText, ArrowKeysMoveTheCaretAcrossLines) {
  TempFolder dir;
  const std::string path = dir.write("lines.txt", "first line\n\nthird line\nfourth");
  ASSERT_NO_FATAL_FAILURE(open(path, "lines.txt"));
  ASSERT_NO_FATAL_FAILURE(click_before());
  press(GDK_KEY_Down);  // to the empty line
  press(GDK_KEY_Down);  // to the start of the third
  type("X");
  press(GDK_KEY_End);
  press(GDK_KEY_Right);  // past the end of a line: the start of the next
  type("Y");
  press(GDK_KEY_Left);
  press(GDK_KEY_Left);  // before the start of a line: the end of the one above
  type("Z");
  press(GDK_KEY_Up);  // to the empty line
  type("W");
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(save(path), "first line\nW\nXthird lineZ\nYfourth") << html();
}

// The shapes the engine's own editing and a paste leave in a text's
// document, which the Chromium tests read too: the text saved is the lines
// this engine shows.
TEST_F(WebviewPlainText, TheTextSavedIsTheLinesShownWhateverEditingOrAPasteLeft) {
  const std::optional<std::string> table = read_whole_file(ORVANE_PAGE_DIR "/../tests/browser/plain-text-lines.json");
  ASSERT_TRUE(table);
  const Json cases = Json::parse(*table);
  const Json texts = run(R"(
    const { Editor } = await import('./editor.js');
    const el = document.getElementById('editor');
    const probe = new Editor(el);
    probe.plainText = true;
    return args.cases.map(({ shows, markup }) => {
      el.innerHTML = markup;
      return [shows, probe.getText()];
    });)",
                         {{"cases", cases}});
  Json expected = Json::array();
  for (const Json& c : cases) expected.push_back({c["shows"], c["text"]});
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace orvane::shell::testing
