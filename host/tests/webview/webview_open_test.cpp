// Opening a long document in the real web view: what the writer sees while it
// loads, the shape the text takes, and what is saved back.
#include "webview/webview_test_fixture.h"

#include <glib/gstdio.h>

namespace orvane::shell::testing {
namespace {

class WebviewOpen : public WebviewTest {};

// A text of about 1,000 lines: blank lines now and then (also first, and
// where a block of lines could begin), runs of spaces, a line break at the end.
std::string long_text() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    if (i % 7 == 3 || i == 0 || i == 99 || i == 100) {
      // an empty line
    } else if (i % 50 == 0) {
      text += "  " + std::to_string(i) + "   spaced  out";
    } else {
      text += "line " + std::to_string(i) + ", see John 3:16";
    }
    text += '\n';
  }
  return text;
}

TEST_F(WebviewOpen, ALongTextSaysItIsOpeningOpensInBlocksOfLinesAndSavesBackItsBytes) {
  TempFolder dir;
  const std::string contents = long_text();
  const std::string path = dir.write("long.txt", contents);
  // What the status bar said at each frame, and whether the document was loaded by then.
  run(R"(
    const info = document.getElementById('status-info');
    const editor = document.getElementById('editor');
    window.__seen = [];
    const file = document.getElementById('status-file');
    const watch = () => {
      window.__seen.push([info.textContent, editor.childNodes.length > 0]);
      if (file.textContent !== 'long.txt') requestAnimationFrame(watch);  // however long the picker takes
    };
    requestAnimationFrame(watch);)");

  h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker);
  h->answer(picker, ChooseFile{path});
  ASSERT_TRUE(h->wait_for("document.getElementById('status-file').textContent === 'long.txt'"));

  const Json seen = run("return window.__seen;");
  bool shown_before_load = false;
  for (const Json& frame : seen) shown_before_load |= frame[0] == "Opening long.txt\u2026" && frame[1] == false;
  EXPECT_TRUE(shown_before_load) << seen.dump();
  EXPECT_EQ(text(run("return document.getElementById('status-info').textContent;")), "");

  // One block holding every line would make each keystroke lay out the whole text.
  const Json shape = run(R"(
    const el = document.getElementById('editor');
    const blocks = [el, ...el.querySelectorAll(':scope > div')];
    return {
      plain: el.classList.contains('plain-text'),
      largest: Math.max(...blocks.map((b) => [...b.childNodes].filter((n) => n.nodeName === 'BR').length + 1)),
    };)");
  EXPECT_EQ(shape["plain"], true);
  EXPECT_LE(shape["largest"].get<int>(), 110);

  // Saved to its own path: no picker.
  ASSERT_OK(h->close_all_dialogs());
  ASSERT_TRUE(g_remove(path.c_str()) == 0);
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(h->pump_until([&] { return read_whole_file(path).has_value(); }));
  EXPECT_EQ(read_whole_file(path).value_or(""), contents);
}

}  // namespace
}  // namespace orvane::shell::testing
