// A writing session in the real web view, with real keys: undo and redo,
// the size steps, Open's caret and marks, and failures that say why.
#include "webview/webview_test_fixture.h"

#include <glib/gstdio.h>

#include <filesystem>

namespace orvane::shell::testing {
namespace {

class WebviewSession : public WebviewTest {
 protected:
  std::string html() { return text(run("return document.getElementById('editor').innerHTML;")); }
  Json status() {
    return run(R"(
      const $ = (id) => document.getElementById(id);
      return { file: $('status-file').textContent, dirty: $('status-dirty').textContent,
               info: $('status-info').textContent, html: $('editor').innerHTML,
               bold: $('toolbar').querySelector('[data-cmd="bold"]').classList.contains('active') };)");
  }
  void focus_document() { run("document.getElementById('editor').focus();"); }
  // Types, and waits until the web view has taken every key: the keys are
  // queued, and the next action must not overtake them.
  void type(const std::string& keys, const std::string& shows) {
    h->type_text(keys);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.replace(/\\u00a0/g, ' ').includes(" +
                            Json(shows).dump() + ")"))
        << "typed " << keys << ", showing " << html();
  }
  void type(const std::string& keys) { type(keys, keys); }
  // Runs `press`, and waits until the page has seen `count` more releases
  // of `key` (of any key when empty): whatever a key does on its press has
  // happened by then.
  void press_and_wait(const std::function<void()>& press, long count, const std::string& key = "") {
    const Json before = run(R"(
      if (window.__keyUps === undefined) {
        window.__keyUps = {};
        addEventListener('keyup', (e) => {
          for (const k of ['', e.key.toLowerCase()]) window.__keyUps[k] = (window.__keyUps[k] ?? 0) + 1;
        }, true);
      }
      return window.__keyUps[args.key] ?? 0;)",
                            {{"key", key}});
    press();
    ASSERT_TRUE(h->wait_for("(window.__keyUps[" + Json(key).dump() + "] ?? 0) >= " +
                            std::to_string(before.get<long>() + count)))
        << html();
  }
  // Types, and waits until the page has seen each key released.
  void type_keys(const std::string& keys) {
    press_and_wait([&] { h->type_text(keys); }, g_utf8_strlen(keys.data(), static_cast<gssize>(keys.size())));
  }
  // Selects the first occurrence of words in the document's text.
  void select(const std::string& words) {
    run(R"(
      const walker = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) {
        const at = walker.currentNode.data.indexOf(args.words);
        if (at !== -1) return getSelection().setBaseAndExtent(walker.currentNode, at, walker.currentNode, at + args.words.length);
      }
      throw new Error('no such words');)",
        {{"words", words}});
  }
  // A real mouse click in the middle of an element.
  void click_on(const std::string& selector) {
    const Json at = run(R"(
      const r = document.querySelector(args.selector).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)",
                        {{"selector", selector}});
    ASSERT_TRUE(at.is_object());
    h->click(at["x"].get<double>(), at["y"].get<double>());
  }
  // Takes the focus from the document, then clicks at [x, y] and waits until
  // the page has had the click: the web view sends keys on apart from the
  // pointer's events, and keys typed next could overtake it.
  void document_blur_and_click(const Json& point) {
    const Json before = run(R"(
      document.activeElement.blur();
      if (window.__mouseUps === undefined) {
        window.__mouseUps = 0;
        addEventListener('mouseup', () => window.__mouseUps++, true);
      }
      return window.__mouseUps;)");
    h->click(point[0].get<double>(), point[1].get<double>());
    ASSERT_TRUE(h->wait_for("window.__mouseUps > " + before.dump()));
  }
  void press_toolbar(const std::string& command) { click_on("[data-cmd=\"" + command + "\"]"); }
  bool wait_html(const std::string& expected) {
    return h->wait_for("document.getElementById('editor').innerHTML === " + Json(expected).dump());
  }
  // Ctrl+O, OK to the question when the document is edited, then the file.
  void open(const std::string& path, bool asks = true) {
    if (asks) h->answer_next(DialogKind::Message, PressButton{GTK_RESPONSE_OK});
    h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    ASSERT_TRUE(picker);
    h->answer(picker, ChooseFile{path});
  }
  bool wait_file(const std::string& name) {
    return h->wait_for("document.getElementById('status-file').textContent === " + Json(name).dump());
  }
  // Lets the page's clock run past the pause after which typing on starts a
  // new undo step: the behaviour is one of time, so the wait is too.
  void pause_typing() {
    run("window.__typedAt = performance.now();");
    ASSERT_TRUE(h->wait_for("performance.now() - window.__typedAt > (await import('./editor.js')).TYPING_PAUSE"));
  }
  void undo() { h->press_key(GDK_KEY_z, GDK_CONTROL_MASK); }
  // Ctrl+Z pressed `times` more, and waits until the page has seen each one
  // released (earlier keys' releases may still be on their way).
  void undo_and_wait(int times) {
    press_and_wait([&] { for (int i = 0; i < times; ++i) undo(); }, times, "z");
  }
  // The reference marks that WebKit paints: the texts of those whose place
  // differs between a picture with the marks and one without, in each text
  // that a mark runs over.
  std::vector<std::string> painted_marks() {
    const std::string frame = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
    const Json marks = run(R"(
      document.activeElement.blur();  // no caret in the pictures
      const rectOf = (range) => {
        const r = range.getBoundingClientRect();
        return { x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width) + 1, h: Math.ceil(r.height) + 3 };
      };
      const marks = [...(CSS.highlights.get('bible-ref') ?? [])].map((range) => {
        const pieces = [];
        const walker = document.createTreeWalker(range.commonAncestorContainer.parentNode, NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
          const node = walker.currentNode;
          if (!range.intersectsNode(node)) continue;
          const piece = document.createRange();
          piece.setStart(node, node === range.startContainer ? range.startOffset : 0);
          piece.setEnd(node, node === range.endContainer ? range.endOffset : node.length);
          if (String(piece).trim() !== '') pieces.push(rectOf(piece));
        }
        return { text: String(range), pieces };
      });
      )" + frame + "return marks;");
    Result<Snapshot> with_marks = h->snapshot();
    run("window.__marks = CSS.highlights.get('bible-ref'); CSS.highlights.delete('bible-ref');" + frame);
    Result<Snapshot> without = h->snapshot();
    run("CSS.highlights.set('bible-ref', window.__marks);");
    std::vector<std::string> painted;
    if (!with_marks || !without || !marks.is_array()) {
      ADD_FAILURE() << "no pictures of the marks";
      return painted;
    }
    for (const Json& mark : marks) {
      bool all = !mark["pieces"].empty();
      for (const Json& piece : mark["pieces"]) all &= differing_pixels(with_marks.value(), without.value(), piece) > 0;
      if (all) painted.push_back(text(mark["text"]));
    }
    return painted;
  }
  static std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : "|") + t;
    return out;
  }
};

TEST_F(WebviewSession, EachStepUndoesAndRedoesWholeWithTheKeys) {
  ASSERT_OK(h->wait_bible());
  focus_document();
  std::vector<std::string> states{html()};
  const auto step = [&](const char* what, const std::function<void()>& act) {
    SCOPED_TRACE(what);
    act();
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerHTML !== " + Json(states.back()).dump())) << what;
    states.push_back(html());
  };
  step("typing", [&] { type("one two three"); });
  step("bold", [&] {
    select("two");
    h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
  });
  step("a size step", [&] {
    select("three");
    press_toolbar("bigger");
  });
  step("a paste", [&] {
    run("const e = document.getElementById('editor'); getSelection().collapse(e, e.childNodes.length);");
    h->paste("<i>pasted</i>", "pasted");
  });
  step("an inserted passage", [&] {
    run("document.getElementById('ref-input').value = 'John 11:35';");
    click_on("#ref-insert");
  });
  ASSERT_EQ(states.size(), 6u);
  EXPECT_NE(states[5].find("Jesus wept."), std::string::npos) << states[5];

  // Back one whole step per Ctrl+Z, then forward again with either redo key.
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    undo();
    ASSERT_TRUE(wait_html(states[i - 1])) << "undo to step " << i - 1 << ": " << html();
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    if (i % 2 == 1) h->press_key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    else h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
    ASSERT_TRUE(wait_html(states[i])) << "redo to step " << i << ": " << html();
  }

  // In the panel's boxes the keys are not the document's.
  run("const box = document.getElementById('ref-input'); box.value = ''; box.focus();");
  h->type_text("Gen");
  ASSERT_TRUE(h->wait_for("document.getElementById('ref-input').value === 'Gen'"));
  ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
  EXPECT_EQ(html(), states.back());
}

TEST_F(WebviewSession, OneUndoTakesBackOnlyTheTypingSinceTheLastReturnOrPause) {
  struct Case {
    const char* name;
    std::string kept;      // typed first
    bool pause;            // a pause in typing after it
    std::string undone;    // then typed straight on, and undone
    std::string kept_text; // the document's text after one Ctrl+Z
  };
  const Case cases[] = {
      {"at each Return", "Paragraph one.\nParagraph two.\n", false, "Paragraph three.",
       "Paragraph one.\nParagraph two.\n"},
      {"after a pause", "Words one.", true, " Words two.", "Words one."},
      // A typo taken back (\b: Backspace) just before the Return or the pause.
      {"at each Return after a deletion", "Paragraph one.x\b\nParagraph two.x\b\n", false, "Paragraph three.",
       "Paragraph one.\nParagraph two.\n"},
      {"after a deletion and a pause", "Words one.x\b", true, " Words two.", "Words one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    focus_document();
    ASSERT_NO_FATAL_FAILURE(type_keys(c.kept));
    if (c.pause) {
      ASSERT_NO_FATAL_FAILURE(pause_typing());
    }
    type(c.undone);
    const std::string whole = html();
    ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
    // A machine too slow to keep up makes pauses of its own: then less is
    // undone, but never what came before.
    const std::string left = text(run("return document.getElementById('editor').innerText;"));
    EXPECT_EQ(left.substr(0, c.kept_text.size()), c.kept_text);
    EXPECT_EQ(left.find(c.undone.substr(1)), std::string::npos) << left;
    h->press_key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_TRUE(wait_html(whole)) << html();
  }
}

// A pause is one between the writer's keys: a page held up longer than the
// pause between two keys typed at once keeps them in one step.
TEST_F(WebviewSession, TypingHeldUpByABusyPageStaysOneStep) {
  focus_document();
  run(R"(
    const { TYPING_PAUSE } = await import('./editor.js');
    addEventListener('keydown', (event) => {
      if (event.key !== 'd') return;
      const from = performance.now();
      while (performance.now() - from < TYPING_PAUSE + 500);
    }, true);)");
  type("abc def");
  ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
  EXPECT_EQ(html(), "");
}

TEST_F(WebviewSession, BoldSetAtTheCaretOutlastsTheEndOfATypingStep) {
  struct Case {
    const char* name;
    const char* before;  // typed before Ctrl+B
    bool pause_before;   // a pause in typing before Ctrl+B
    bool deleted;        // bold words typed and deleted again (the engine keeps their bold)
    bool line;           // then a Return, which keeps the bold to come
    bool pause_after;    // a pause before the next key
  };
  const Case cases[] = {
      {"after a Return", "Plain.\n", false, false, false, false},
      {"after a pause", "Plain. ", true, false, false, false},
      {"before a pause", "Plain. ", false, false, false, true},
      {"before a Return", "Plain. ", false, false, true, false},
      {"after deleted bold words and a Return", "Plain. ", false, true, true, false},
      {"after deleted bold words and a pause", "Plain. ", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    focus_document();
    ASSERT_NO_FATAL_FAILURE(type(c.before, "Plain."));
    if (c.pause_before) {
      ASSERT_NO_FATAL_FAILURE(pause_typing());
    }
    h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("document.queryCommandState('bold')"));
    if (c.deleted) {
      type("Gone");
      for (int i = 0; i < 4; ++i) h->press_key(GDK_KEY_BackSpace);
    }
    if (c.line) {
      h->press_key(GDK_KEY_Return);
      ASSERT_TRUE(h->wait_for("document.getElementById('editor').querySelector('div') !== null"));
    }
    if (c.pause_after) {
      ASSERT_NO_FATAL_FAILURE(pause_typing());
    }
    type("Loud");
    EXPECT_NE(html().find("<b>Loud</b>"), std::string::npos) << html();
    // The words in bold are a step apart from what came before them (a
    // machine too slow to keep up can make more steps of them).
    ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
    const std::string left = text(run("return document.getElementById('editor').textContent;"));
    EXPECT_EQ(left.substr(0, 6), "Plain.");
    EXPECT_EQ(left.find("Loud"), std::string::npos) << left;
  }
}

TEST_F(WebviewSession, UndoAndRedoInTheDocumentPassOverThePanelsBoxes) {
  ASSERT_OK(h->wait_bible());
  struct Case {
    const char* box;
    std::string words;
    std::function<void()> use;  // what the box is for, once the words are in it
  };
  const Case cases[] = {
      {"#search-input", "grace",
       [&] {
         h->press_key(GDK_KEY_Return);
         ASSERT_TRUE(h->wait_for("document.getElementById('bible-results').childElementCount > 0"));
         click_on("#editor");
         ASSERT_TRUE(h->wait_for("document.activeElement.id === 'editor'"));
         run("const e = document.getElementById('editor'); getSelection().collapse(e, e.childNodes.length);");
       }},
      {"#ref-input", "John 11:35",
       [&] {
         click_on("#ref-insert");
         ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.includes('Jesus wept.')"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    ASSERT_OK(h->restart_page());
    focus_document();
    std::vector<std::string> states{html()};
    type("First words.");
    states.push_back(html());
    click_on(c.box);
    ASSERT_TRUE(h->wait_for("document.activeElement === document.querySelector('" + std::string(c.box) + "')"));
    h->type_text(c.words);
    const std::string box_value = "document.querySelector('" + std::string(c.box) + "').value";
    ASSERT_TRUE(h->wait_for(box_value + " === " + Json(c.words).dump()));
    ASSERT_NO_FATAL_FAILURE(c.use());
    if (html() != states.back()) states.push_back(html());
    type(" Second words.", "Second words.");
    states.push_back(html());

    // The box and the focus stay as they are; nothing of the document is left out.
    const auto unmoved = [&](const std::string& what) {
      const Json now = run("return { box: " + box_value + ", focus: document.activeElement.id };");
      EXPECT_EQ(now, Json({{"box", c.words}, {"focus", "editor"}})) << what;
    };
    for (std::size_t i = states.size() - 1; i > 0; --i) {
      undo();
      ASSERT_TRUE(wait_html(states[i - 1])) << "undo to step " << i - 1 << ": " << html();
      unmoved("undo to step " + std::to_string(i - 1));
    }
    ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
    EXPECT_EQ(html(), states[0]);
    unmoved("an undo too many");
    for (std::size_t i = 1; i < states.size(); ++i) {
      if (i % 2 == 1) h->press_key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
      else h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
      ASSERT_TRUE(wait_html(states[i])) << "redo to step " << i << ": " << html();
      unmoved("redo to step " + std::to_string(i));
    }
    // A redo too many replays nothing into the box.
    h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
    ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
    ASSERT_TRUE(wait_html(states[states.size() - 2])) << html();
    unmoved("a redo too many");
  }
}

TEST_F(WebviewSession, OpenAndNewUndoAsOneStepAndBringBackTheDocumentsPathAndMark) {
  TempFolder dir;
  const std::string path = dir.write("opened.html", "<p>Opened</p>");
  focus_document();
  // Steps of this document that must never replay over the next one.
  type("old one\nold two", "old two");
  h->press_key(GDK_KEY_a, GDK_CONTROL_MASK);
  h->press_key(GDK_KEY_BackSpace);
  type("mine");
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent === 'mine'"));
  const std::string mine = html();

  open(path);
  ASSERT_TRUE(wait_file("opened.html"));
  h->type_text("X");
  ASSERT_TRUE(wait_html("<p>XOpened</p>"));
  // A step of a panel box in between, which the document's keys pass over.
  click_on("#search-input");
  ASSERT_TRUE(h->wait_for("document.activeElement.id === 'search-input'"));
  h->type_text("grace");
  ASSERT_TRUE(h->wait_for("document.getElementById('search-input').value === 'grace'"));
  click_on("#editor");
  ASSERT_TRUE(h->wait_for("document.activeElement.id === 'editor'"));

  undo();
  ASSERT_TRUE(wait_html("<p>Opened</p>"));
  undo();
  ASSERT_TRUE(wait_html(mine));
  Json now = status();
  EXPECT_EQ(text(now["file"]), "Untitled");
  EXPECT_EQ(text(now["dirty"]), "• Edited");
  ASSERT_NO_FATAL_FAILURE(undo_and_wait(3));  // nothing is left to undo
  EXPECT_EQ(html(), mine);

  h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_html("<p>Opened</p>"));
  now = status();
  EXPECT_EQ(text(now["file"]), "opened.html");
  EXPECT_EQ(text(now["dirty"]), "");
  h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_html("<p>XOpened</p>"));
  EXPECT_EQ(text(run("return document.getElementById('search-input').value;")), "grace");

  h->answer_next(DialogKind::Message, PressButton{GTK_RESPONSE_OK});
  h->press_key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_html(""));
  undo();
  ASSERT_TRUE(wait_html("<p>XOpened</p>"));
  EXPECT_EQ(text(status()["file"]), "opened.html");
}

TEST_F(WebviewSession, ThreeBiggerPressesGiveThreeLargerSizesInOneSpan) {
  focus_document();
  type("small words big");
  select("big");
  std::vector<double> heights;
  for (int i = 0; i < 3; ++i) {
    const std::string before = html();
    press_toolbar("bigger");
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerHTML !== " + Json(before).dump()))
        << "press " << i << ": " << before << " " << run("const s = getSelection(); return [String(s), s.anchorNode?.nodeName, s.anchorOffset, s.focusNode?.nodeName, s.focusOffset];");
    heights.push_back(run("return getSelection().getRangeAt(0).getBoundingClientRect().height;").get<double>());
    EXPECT_EQ(text(run("return String(getSelection());")), "big");
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
  EXPECT_EQ(html(), "small words <span style=\"font-size: xx-large;\">big</span>");
  // A− steps that same span down.
  press_toolbar("smaller");
  ASSERT_TRUE(wait_html("small words <span style=\"font-size: x-large;\">big</span>"));
}

TEST_F(WebviewSession, AfterOpenTheCaretIsAtTheStartOfTheFirstBlockAndTheToolbarFollowsIt) {
  struct Case {
    const char* name;
    std::string content;
    std::string typed;  // the document after typing XYZ
  };
  // A text long enough for groups of lines.
  std::string long_text, long_typed = "<div>";
  for (int i = 0; i < 150; ++i) {
    long_text += "line " + std::to_string(i) + "\n";
    if (i == 100) long_typed += "</div><div>";
    long_typed += std::string("<div>") + (i == 0 ? "XYZ" : "") + "line " + std::to_string(i) + "</div>";
  }
  long_typed += "<div><br></div></div>";  // the empty line after the last line feed
  const Case cases[] = {
      {"doc.html", "\n<p>Opened <i>here</i></p>\n<p>second</p>", "\n<p>XYZOpened <i>here</i></p>\n<p>second</p>"},
      {"notes.txt", "abc\ndef", "<div>XYZabc</div><div>def</div>"},
      {"long.txt", long_text, long_typed},
      // The first block that shows: an empty one takes the caret, one not shown does not.
      {"empty.html", "<p><br></p><p>two</p>", "<p>XYZ</p><p>two</p>"},
      {"hidden.html", "<p style=\"display: none\">gone</p><p>shown</p>",
       "<p style=\"display: none\">gone</p><p>XYZshown</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    TempFolder dir;
    const std::string path = dir.write(c.name, c.content);
    focus_document();
    h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
    type("loud");
    ASSERT_TRUE(wait_html("<b>loud</b>"));
    ASSERT_TRUE(h->wait_for("document.querySelector('[data-cmd=\"bold\"]').classList.contains('active')"));
    open(path);
    ASSERT_TRUE(wait_file(c.name));
    EXPECT_EQ(status()["bold"], Json(false));
    h->type_text("XYZ");
    ASSERT_TRUE(wait_html(c.typed)) << html();
    EXPECT_EQ(status()["bold"], Json(false));
  }
}

// Saved while the writer types in it, a pre that opens with a blank line
// keeps the line in the file and in a copy, and the save leaves its text,
// the caret, a range in it and the undo history as they were.
TEST_F(WebviewSession, APreOpeningWithABlankLineKeepsItThroughASaveUndoAndACopy) {
  TempFolder dir;
  const std::string path = dir.write("code.html", "<pre>\n\nab</pre><p>x</p>");
  open(path, false);
  ASSERT_TRUE(wait_file("code.html"));
  focus_document();
  run("getSelection().collapse(document.querySelector('#editor pre').firstChild, 3);");
  ASSERT_NO_FATAL_FAILURE(type_keys("cd"));
  const char* kPre = R"(
    const text = document.querySelector('#editor pre').firstChild, s = getSelection();
    window.__text ??= text;
    window.__ranges ??= [[0, 0], [0, 1], [1, 5]].map(([start, end]) => {
      const range = document.createRange();
      range.setStart(text, start);
      range.setEnd(text, end);
      return range;
    });
    return { text: text === window.__text ? text.data : 'another node',
             caret: [s.anchorNode === text, s.anchorOffset, s.isCollapsed],
             ranges: window.__ranges.map((r) => [r.startContainer === text && r.endContainer === text, r.startOffset, r.endOffset]) };)";
  const Json before = run(kPre);
  EXPECT_EQ(before, Json::parse(R"({"text": "\nabcd", "caret": [true, 5, true], "ranges": [[true, 0, 0], [true, 0, 1], [true, 1, 5]]})"));

  ASSERT_EQ(g_remove(path.c_str()), 0);
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(h->pump_until([&] { return read_whole_file(path).has_value(); }));
  ASSERT_TRUE(h->wait_for("document.getElementById('status-dirty').textContent === ''"));
  EXPECT_EQ(read_whole_file(path).value_or(""), "<pre>\n\nabcd</pre><p>x</p>");
  EXPECT_EQ(run(kPre), before);
  ASSERT_NO_FATAL_FAILURE(undo_and_wait(1));
  EXPECT_TRUE(wait_html("<pre>\nab</pre><p>x</p>")) << html();
  h->press_key(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_TRUE(wait_html("<pre>\nabcd</pre><p>x</p>")) << html();

  // All of it copied, and pasted into a new document.
  run("getSelection().selectAllChildren(document.getElementById('editor'));");
  h->press_key(GDK_KEY_c, GDK_CONTROL_MASK);
  h->answer_next(DialogKind::Message, PressButton{GTK_RESPONSE_OK});
  h->press_key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_file("Untitled"));
  focus_document();
  h->press_key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(h->wait_for("document.querySelector('#editor pre')?.textContent === '\\nabcd'")) << html();
}

TEST_F(WebviewSession, PlainTextOpenedAfterATypedReturnIsUnderlined) {
  ASSERT_OK(h->wait_bible());
  TempFolder dir;
  const std::string path = dir.write("refs.txt", "See John 3:16 here.\nAnd Gen 1:1.");
  focus_document();
  h->press_key(GDK_KEY_Return);
  ASSERT_TRUE(h->wait_for("document.getElementById('status-dirty').textContent !== ''"));
  open(path);
  ASSERT_TRUE(wait_file("refs.txt"));
  // Open marks the file at once; the marking that the Return set off can
  // still come, and set the marks anew under the pictures below.
  ASSERT_TRUE(wait_for_marks("document.getElementById('status-file').textContent === 'refs.txt'",
                             "John 3:16|Gen 1:1"));
  const Json rects = run(R"(
    document.activeElement.blur();  // no caret in the pictures
    const rects = [...CSS.highlights.get('bible-ref')].map((range) => {
      const r = range.getBoundingClientRect();
      return { x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width) + 1, h: Math.ceil(r.height) + 3 };
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return rects;)");
  Result<Snapshot> with_marks = h->snapshot();
  ASSERT_OK(with_marks);
  run("CSS.highlights.delete('bible-ref');"
      " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  Result<Snapshot> without = h->snapshot();
  ASSERT_OK(without);
  ASSERT_EQ(rects.size(), 2u);
  for (const Json& rect : rects) EXPECT_GT(differing_pixels(with_marks.value(), without.value(), rect), 0) << rect;
}

// WebKit paints no mark over text that stands loose beside blocks, which is
// where the engine leaves a first line broken by Return, and where opened or
// pasted markup may hold text: every reference must be painted all the same.
TEST_F(WebviewSession, EveryReferenceIsPaintedWhereverItStands) {
  ASSERT_OK(h->wait_bible());
  TempFolder dir;
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string shows;  // the document's text once written
    std::string marks;
  };
  const auto open_file = [&](const char* name, const std::string& markup) {
    open(dir.write(name, markup), false);
    ASSERT_TRUE(wait_file(name));
  };
  const Case cases[] = {
      {"a first line typed before a Return", [&] { type("See John 3:16 here.\nMore words, Ps 23.", "Ps 23."); },
       "See John 3:16 here.\nMore words, Ps 23.", "John 3:16|Ps 23"},
      {"a first line whose reference bold splits",
       [&] {
         type("See ");
         h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
         type("John");
         h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
         type(" 3:16 here.\nMore.", "More.");
       },
       // The engine writes the space after the bold word as a no-break space.
       "See John 3:16 here.\nMore.", "John\u00a03:16"},
      {"loose text of an opened file", [&] { open_file("loose.html", "Read Ps 23 today.<p>Then Rom 8:28.</p>"); },
       "Read Ps 23 today.\nThen Rom 8:28.", "Ps 23|Rom 8:28"},
      {"a list item that holds a list",
       [&] { open_file("list.html", "<ul><li>Item John 3:16<ul><li>Sub Ps 23</li></ul></li></ul>"); },
       "Item John 3:16\nSub Ps 23", "John 3:16|Ps 23"},
      {"blocks pasted into a typed first line",
       [&] {
         type("Keep Gen 1:1 ");
         h->paste("<p>Pasted Rom 8:28</p><p>Then Ex 3:14</p>", "Pasted Rom 8:28\n\nThen Ex 3:14");
         ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.includes('Ex 3:14')"));
       },
       "Keep Gen 1:1 Pasted Rom 8:28\nThen Ex 3:14", "Gen 1:1|Rom 8:28|Ex 3:14"},
      {"a passage inserted after a typed first line",
       [&] {
         type("Read John 11:35 ");
         run("document.getElementById('ref-input').value = 'Rom 8:28';");
         click_on("#ref-insert");
         ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.includes('(KJV)')"));
       },
       "", "John 11:35|Romans 8:28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    focus_document();
    ASSERT_NO_FATAL_FAILURE(c.write());
    const std::string ready = "document.getElementById('editor').innerText.replace(/\\u00a0/g, ' ').replace(/\\n+/g, '\\n').trim()";
    if (!c.shows.empty()) {
      ASSERT_TRUE(h->wait_for(ready + " === " + Json(c.shows).dump())) << html();
    }
    ASSERT_TRUE(wait_for_marks("true", c.marks)) << html();
    EXPECT_EQ(joined(painted_marks()), c.marks) << html();
  }
}

// A Return in the first line puts it into a block, as the engine does each
// line after it; the writer sees one step at a time all the same.
TEST_F(WebviewSession, AFirstLinePutInABlockAtReturnUndoesAndRedoesWithTheReturn) {
  focus_document();
  std::vector<std::string> states{html()};
  type("See John 3:16 here.");
  states.push_back(html());
  h->press_key(GDK_KEY_Return);
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').childElementCount === 2"));
  states.push_back(html());
  type("More.");
  states.push_back(html());
  EXPECT_EQ(states.back(), "<div>See John 3:16 here.</div><div>More.</div>");
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    undo();
    ASSERT_TRUE(wait_html(states[i - 1])) << "undo to step " << i - 1 << ": " << html();
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    h->press_key(GDK_KEY_y, GDK_CONTROL_MASK);
    ASSERT_TRUE(wait_html(states[i])) << "redo to step " << i << ": " << html();
  }
  // The caret is where the writer left it: at the end of the last line.
  type(" On.", "On.");
  EXPECT_EQ(html(), "<div>See John 3:16 here.</div><div>More. On.</div>");
}

// A loose line of an opened file is kept in a block of its own: saved, the
// file holds the same text and formatting.
TEST_F(WebviewSession, ALooseLineOfAnOpenedFileIsSavedWithItsTextAndFormatting) {
  TempFolder dir;
  const std::string path = dir.write("loose.html", "Read <b>Ps 23</b> today.<p>Then Rom 8:28.</p>");
  focus_document();
  open(path, false);
  ASSERT_TRUE(wait_file("loose.html"));
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(h->wait_for("document.getElementById('status-dirty').textContent === '' && document.title.startsWith('loose')"));
  EXPECT_EQ(read_whole_file(path), "<div>Read <b>Ps 23</b> today.</div><p>Then Rom 8:28.</p>");
}

// The engine merges the first and the last block of inserted markup into the
// writer's line, and dropped an inert control with all after it in that
// block: pasted or dropped, every word arrives, saves and opens again, and a
// control never takes the focus or the keys.
TEST_F(WebviewSession, BlocksWithAControlPastedOrDroppedKeepEveryWord) {
  struct Case {
    const char* name;
    std::string markup;
    std::vector<std::string> words;  // in the document's text, in this order
    const char* control;
  };
  const Case cases[] = {
      {"an input", "<p>Name: <input value=\"kept words\"> end.</p>", {"keepme Name: ", " end."}, "input"},
      {"a select", "<p>Choose: <select><option>one</option></select> done.</p>", {"keepme Choose: ", "one", " done."},
       "select"},
      {"a text area", "<p>Note: <textarea>area words</textarea> after.</p>", {"keepme Note: ", "area words", " after."},
       "textarea"},
      {"a text area after a paragraph", "<p>Before.</p><textarea>area words</textarea>", {"keepme Before.", "area words"},
       "textarea"},
      {"an input in the last block", "<p>First.</p><p>Two <input value=\"v\"> three.</p>",
       {"keepme First.", "Two ", " three."}, "input"},
  };
  const char* shown = R"(
    const editor = document.getElementById('editor');
    return { text: editor.textContent.replace(/\u00a0/g, ' '),
             controls: [...editor.querySelectorAll('input, select, textarea')].map((c) => ({
               inert: c.inert, disabled: c.hasAttribute('disabled'), text: c.localName === 'textarea' ? c.value : null })) };)";
  TempFolder dir;
  for (const bool dropped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", pasted"));
      ASSERT_OK(h->restart_page());
      const std::string path = dir.write("doc.html", "");
      focus_document();
      open(path, false);
      ASSERT_TRUE(wait_file("doc.html"));
      type("keepme");
      h->type_text(" ");
      if (dropped) {
        // Just after the word typed, from another program.
        const Json at = run(R"(
          const t = document.getElementById('editor').lastChild; const r = document.createRange();
          r.setStart(t, 5); r.setEnd(t, 6);
          const box = r.getBoundingClientRect(); return [box.right + 4, box.top + box.height / 2];)");
        ASSERT_OK(h->drop(c.markup, "as text", at[0].get<double>(), at[1].get<double>()));
      } else {
        h->paste(c.markup, "as text");
      }
      ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.includes(" + Json(c.words.back()).dump() + ")"))
          << html();
      Json got = run(shown);
      const std::string words = text(got["text"]);
      std::size_t at = 0;
      for (const std::string& word : c.words) {
        at = words.find(word, at);
        ASSERT_NE(at, std::string::npos) << word << " not in " << words;
      }
      EXPECT_EQ(got["controls"].size(), 1u) << got.dump();
      EXPECT_EQ(got["controls"][0]["inert"], Json(true)) << got.dump();
      EXPECT_EQ(got["controls"][0]["disabled"], Json(false)) << got.dump();
      if (std::string(c.control) == "textarea") {
        EXPECT_EQ(got["controls"][0]["text"], Json("area words"));
      }

      // A click on the control leaves the keys with the document.
      click_on(std::string("#editor ") + c.control);
      type("Q");
      EXPECT_EQ(text(run("return document.activeElement.id;")), "editor");

      // Saved and opened again, it shows the same.
      got = run(shown);
      h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
      ASSERT_TRUE(h->wait_for("document.getElementById('status-dirty').textContent === ''"));
      open(path, false);
      ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.replace(/\\u00a0/g, ' ') === " +
                              got["text"].dump()))
          << html();
      EXPECT_EQ(run(shown), got) << html();
    }
  }
}

// Below the first screen of a long document, the side margins and the end of
// the document area are the document's too.
TEST_F(WebviewSession, AClickBesideTheTextOfALongDocumentPutsTheCaretThere) {
  TempFolder dir;
  std::string markup;
  for (int i = 1; i <= 60; ++i) markup += "<p>Paragraph " + std::to_string(i) + " of the sermon.</p>";
  const std::string path = dir.write("long.html", markup);
  struct Case {
    const char* name;
    bool panel;
    const char* at;  // where in the document area, beside the last paragraph
    std::string typed;
  };
  const Case cases[] = {
      {"20 px inside the left edge, the panel shown", true, "left", "Z"},
      {"in the right margin, the panel shown", true, "right", "Z"},
      {"20 px inside the left edge, the panel hidden", false, "left", "Z"},
      {"in the right margin, the panel hidden", false, "right", "Z"},
      {"below the last line", false, "below", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    focus_document();
    open(path, false);
    ASSERT_TRUE(wait_file("long.html"));
    if (!c.panel) {
      press_toolbar("toggle-bible");
      ASSERT_TRUE(h->wait_for("document.getElementById('bible-panel').hidden"));
    }
    h->press_key(GDK_KEY_End, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for(R"((() => {
      const area = document.querySelector('main').getBoundingClientRect();
      const last = document.querySelector('#editor p:last-child').getBoundingClientRect();
      return document.querySelector('main').scrollTop > 0 && last.top >= area.top && last.top + last.height / 2 < area.bottom - 2;
    })())")) << run("const m = document.querySelector('main'); return [document.activeElement.id, m.scrollTop, m.scrollHeight, getSelection().focusNode?.textContent];").dump();
    const Json point = run(R"(
      const main = document.querySelector('main');
      const area = main.getBoundingClientRect();
      const last = document.querySelector('#editor p:last-child').getBoundingClientRect();
      const y = last.top + last.height / 2;
      if (args.at === 'left') return [area.left + 20, y];
      if (args.at === 'right') return [area.left + main.clientWidth - 40, y];  // clear of the scroll bar
      return [area.left + area.width / 2, Math.min(area.bottom - 4, last.bottom + 30)];)",
                           {{"at", c.at}});
    ASSERT_NO_FATAL_FAILURE(document_blur_and_click(point));
    type(c.typed, c.typed);
    EXPECT_EQ(text(run("return document.activeElement.id;")), "editor");
    const std::string last = text(run("return document.querySelector('#editor p:last-child').textContent;"));
    EXPECT_NE(last.find(c.typed), std::string::npos) << last;
  }
}

// The document given the focus back by the keyboard has the caret where the
// writer left it, not at its start.
TEST_F(WebviewSession, ShiftTabBackFromThePanelFindsTheCaretWhereItWas) {
  ASSERT_OK(h->wait_bible());
  focus_document();
  type("First line.\nSecond line.", "Second line.");
  h->press_key(GDK_KEY_Tab);
  ASSERT_TRUE(h->wait_for("document.activeElement.id === 'ref-input'"));
  h->press_key(GDK_KEY_Tab, GDK_SHIFT_MASK);
  ASSERT_TRUE(h->wait_for("document.activeElement.id === 'editor'"));
  type(" Back.", "Back.");
  EXPECT_EQ(text(run("return document.getElementById('editor').innerText.replace(/\\u00a0/g, ' ').trim();")),
            "First line.\nSecond line. Back.");
}

// The verse preview, judged on the picture: a box that fits neither above
// nor below the pointer is placed inside the window, and the box goes as
// soon as the writer types on.
TEST_F(WebviewSession, TheVersePreviewStaysInsideTheWindowAndGoesWhenTheWriterTypes) {
  ASSERT_OK(h->wait_bible());
  struct Size {
    GtkWindow* window;
    ~Size() { gtk_window_resize(window, 1040, 720); }
  } size{h->window()};
  gtk_window_resize(h->window(), 640, 420);
  ASSERT_TRUE(h->wait_for("innerWidth === 640 && innerHeight === 420"));
  const auto hover_mark = [&](const std::string& mark) {
    ASSERT_TRUE(wait_for_marks("true", mark));
    // Over the left half of the reference's first letter.
    const Json at = run(R"(
      const range = [...CSS.highlights.get('bible-ref')].find((r) => String(r) === args.mark);
      const first = document.createRange();
      first.setStart(range.startContainer, range.startOffset);
      first.setEnd(range.startContainer, range.startOffset + 1);
      const r = first.getBoundingClientRect();
      return [r.left + 2, r.top + r.height / 2];)",
                         {{"mark", mark}});
    h->hover(at[0].get<double>(), at[1].get<double>());
    ASSERT_TRUE(h->wait_for("document.getElementById('ref-tip').classList.contains('on')"));
  };
  const char* box = R"(
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = document.getElementById('ref-tip').getBoundingClientRect();
    return { x: Math.floor(r.x), y: Math.floor(r.y), w: Math.ceil(r.width), h: Math.ceil(r.height),
             shown: getComputedStyle(document.getElementById('ref-tip')).display !== 'none' };)";

  focus_document();
  type("First line.\nSecond line.\nRead Esther 8:9-12 today.", "today.");
  ASSERT_NO_FATAL_FAILURE(hover_mark("Esther 8:9-12"));
  const Json placed = run(box);
  Result<Snapshot> with_box = h->snapshot();
  ASSERT_OK(with_box);
  run("document.getElementById('ref-tip').classList.remove('on');"
      " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  Result<Snapshot> without = h->snapshot();
  ASSERT_OK(without);
  const int top = placed["y"].get<int>(), bottom = top + placed["h"].get<int>();
  EXPECT_GE(top, 0) << placed;
  EXPECT_LE(bottom, without.value().height) << placed;
  // Its top and bottom edges are in the picture.
  Json row = placed;
  for (const int y : {top, bottom - 1}) {
    row["y"] = y;
    row["h"] = 1;
    EXPECT_GT(differing_pixels(with_box.value(), without.value(), row), 0) << "no edge at " << y << ": " << placed;
  }

  // Typing on, the box goes.
  ASSERT_OK(h->restart_page());
  focus_document();
  type("See John 3:16 here.", "here.");
  ASSERT_NO_FATAL_FAILURE(hover_mark("John 3:16"));
  h->press_key(GDK_KEY_End);
  h->press_key(GDK_KEY_Return);
  type("A new line.");
  EXPECT_EQ(run(box)["shown"], Json(false));
}

TEST_F(WebviewSession, AFailedOpenOrSaveSaysWhyAndKeepsTheDocument) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case unreadable[] = {
      {"latin1.txt", "caf\xe9 au lait"},
      {"utf16.txt", std::string("\xff\xfe" "a\0b\0", 6)},
  };
  focus_document();
  type("kept");
  for (const Case& c : unreadable) {
    SCOPED_TRACE(c.name);
    open(dir.write(c.name, c.bytes));
    ASSERT_TRUE(h->wait_for("document.getElementById('status-info').textContent.startsWith(\"Couldn't\")"));
    const Json now = status();
    EXPECT_EQ(text(now["info"]), std::string("Couldn't open ") + c.name + ": it is not UTF-8 text");
    EXPECT_EQ(text(now["html"]), "kept");
    EXPECT_EQ(text(now["file"]), "Untitled");
    EXPECT_EQ(text(now["dirty"]), "• Edited");
    run("document.getElementById('status-info').textContent = '';");
  }

  // A save into a folder that has become a file fails for every user.
  const std::string folder = dir.file("sermons");
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  const std::string sermon = folder + "/sermon.html";
  ASSERT_TRUE(g_file_set_contents(sermon.c_str(), "<p>Sermon</p>", -1, nullptr));
  open(sermon);
  ASSERT_TRUE(wait_file("sermon.html"));
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(g_file_set_contents(folder.c_str(), "a file now", -1, nullptr));
  type("Dear ");
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(h->wait_for("document.getElementById('status-info').textContent.startsWith(\"Couldn't\")"));
  const Json now = status();
  EXPECT_EQ(text(now["info"]), "Couldn't save sermon.html: Not a directory");
  EXPECT_EQ(text(now["dirty"]), "• Edited");
  EXPECT_EQ(text(now["html"]), "<p>Dear Sermon</p>");

  // A cancelled picker says nothing.
  run("document.getElementById('status-info').textContent = '';");
  h->answer_next(DialogKind::Message, PressButton{GTK_RESPONSE_OK});
  h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker);
  h->answer(picker, PressButton{GTK_RESPONSE_CANCEL});
  ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Open).empty(); }));
  // Calls are answered in the order made: once a later one is answered, the
  // page has had the picker's answer and done with it.
  ASSERT_OK(h->command("app_info"));
  run("await new Promise((r) => setTimeout(r));");
  EXPECT_EQ(text(status()["info"]), "");
}

}  // namespace
}  // namespace orvane::shell::testing
