// The pickers and boxes of the dialog service, opened by the page's own
// commands (or its dialog functions) and answered as a person would.
#include "webview/webview_test_fixture.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <filesystem>

namespace orvane::shell::testing {
namespace {

class WebviewDialogs : public WebviewTest {
 protected:
  void write_in_document(const std::string& words) {
    // Focus comes first because insertText acts on the current selection, which must lie in the
    // editor for the words to land there.
    run("const e = document.getElementById('editor'); e.focus();"
        " document.execCommand('insertText', false, args.words);",
        {{"words", words}});
  }
  // A real mouse click on a toolbar button.
  void press_toolbar(const std::string& command) {
    // Finds the button by its data-cmd attribute and returns the centre of its box in page
    // coordinates, which the click below uses.
    const Json at = run(R"(
      const r = document.querySelector(`[data-cmd="${args.command}"]`).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)",
                        {{"command", command}});
    // An ASSERT in a helper only returns from the helper, so a missing point stops the click but
    // the calling test goes on and fails at its next wait.
    ASSERT_TRUE(at.is_object());
    h->click(at["x"].get<double>(), at["y"].get<double>());
  }
  // Reads the status fields, the page title and the editor's markup in one script, so all values
  // come from the same moment.
  Json status() {
    return run(R"(
      const $ = (id) => document.getElementById(id).textContent;
      return { file: $('status-file'), dirty: $('status-dirty'), info: $('status-info'), title: document.title,
               html: document.getElementById('editor').innerHTML };)");
  }
  // Json(name).dump() turns the name into a quoted, escaped string literal, so quotes or non-ASCII
  // letters in a file name cannot break the condition.
  bool wait_status_file(const std::string& name) {
    return h->wait_for("document.getElementById('status-file').textContent === " + Json(name).dump());
  }
};

// The page's filters, as each picker shows them: in order, matching the
// extensions in any letter case, and every file last.
void expect_page_filters(const Dialog& picker) {
  // Order matters: index 0 is the type a name without extension gets, and "All Files" follows the
  // page's own two.
  EXPECT_EQ(picker.filter_names(), (std::vector<std::string>{"HTML", "Text", "All Files"}));
  EXPECT_TRUE(picker.filter_shows(2, "any.Thing"));
  for (const char* shown : {"a.html", "A.HTML", "b.Htm", "c.htm"}) EXPECT_TRUE(picker.filter_shows(0, shown)) << shown;
  // "a.html.bak" and a bare "html" show that only the final extension after a dot counts, not a
  // substring of the name.
  for (const char* hidden : {"a.txt", "a.html.bak", "html"}) EXPECT_FALSE(picker.filter_shows(0, hidden)) << hidden;
  // The Text filter takes two extensions, txt and text, both in any letter case.
  for (const char* shown : {"a.txt", "B.TXT", "c.text", "D.Text"}) EXPECT_TRUE(picker.filter_shows(1, shown)) << shown;
  EXPECT_FALSE(picker.filter_shows(1, "a.html"));
}

// The suggested name is the untitled document's name with the first filter's extension.
TEST_F(WebviewDialogs, SaveAsksForANameAndAddsTheFirstFiltersExtension) {
  TempFolder dir;
  write_in_document("Hello there");
  press_toolbar("save");
  Dialog picker = h->wait_for_dialog(DialogKind::Save);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker.title(), "Save");
  EXPECT_EQ(picker.current_name(), "Untitled.html");
  expect_page_filters(picker);
  EXPECT_TRUE(picker.modal());
  EXPECT_EQ(picker.parent(), h->window());

  // The typed name has no extension, so ".html" is added; both names are then read so a write
  // under the bare name would show.
  h->answer(picker, ChooseFile{dir.file("notes")});
  ASSERT_TRUE(wait_status_file("notes.html"));
  const Json now = status();
  EXPECT_EQ(text(now["title"]), "notes.html — Orvane");
  // A finished save clears the edited mark.
  EXPECT_EQ(text(now["dirty"]), "");
  EXPECT_EQ(read_whole_file(dir.file("notes.html")), "Hello there");
  // read_whole_file gives an empty optional for a missing file, so this checks that no bare
  // "notes" was written.
  EXPECT_FALSE(read_whole_file(dir.file("notes")));
}

TEST_F(WebviewDialogs, ANameTypedWithoutExtensionGetsTheChosenTypesAndIsWrittenInItsFormat) {
  struct Case {
    std::size_t type;  // chosen in the picker
    const char* typed;
    const char* saved;
    const char* content;
  };
  // HTML writes the editor's markup as it stands, while Text writes its text, so "&lt;" becomes
  // "<" and the bold tags drop; "notes.TXT" keeps its own extension and is written as text even
  // with HTML chosen, so the name's extension decides the format.
  const Case cases[] = {
      {0, "notes", "notes.html", "a &lt; <b>b</b>"},
      {1, "notes", "notes.txt", "a < b"},
      {2, "notes", "notes.html", "a &lt; <b>b</b>"},  // All Files: the first type's
      // A dot in the name begins no extension of the types offered.
      {0, "Sermon on John 3.16", "Sermon on John 3.16.html", "a &lt; <b>b</b>"},
      {1, "Sermon on John 3.16", "Sermon on John 3.16.txt", "a < b"},
      {0, "notes.TXT", "notes.TXT", "a < b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + std::string(" as type ") + std::to_string(c.type));
    // Each case starts from a fresh page so the last case's path and contents do not carry over.
    ASSERT_OK(h->restart_page());
    TempFolder dir;
    // An escaped "<" and a bold element make the markup and the text outputs differ.
    run("const e = document.getElementById('editor'); e.focus(); document.execCommand('insertHTML', false, 'a &lt; <b>b</b>');");
    press_toolbar("save");
    Dialog picker = h->wait_for_dialog(DialogKind::Save);
    ASSERT_TRUE(picker);
    // Picks the type in the picker before the name is answered, as a person choosing from the type
    // list.
    picker.choose_filter(c.type);
    h->answer(picker, ChooseFile{dir.file(c.typed)});
    ASSERT_TRUE(wait_status_file(c.saved));
    EXPECT_EQ(read_whole_file(dir.file(c.saved)), c.content);
    // Exactly one entry in the folder: only the final name was written, with no bare name or other
    // file left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST_F(WebviewDialogs, SpacesTypedAreSavedToATextFileAsPlainSpaces) {
  TempFolder dir;
  run("document.getElementById('editor').focus();");
  h->type_text("One sentence.  Two spaces before this one. \n  Indented, and ends with two.  ");
  // The wait folds U+00A0 into spaces because the editor may hold some typed spaces as no-break
  // ones; the text save must write them as plain spaces.
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.replace(/\\u00a0/g, ' ').endsWith('two.  ')"))
      << text(status()["html"]);
  // One space on either side of bold words, which the engine writes at a
  // text's edge.
  h->type_text("\nRead ");
  // Ctrl+B turns bold on here and off again after "John", so a typed space sits on each side of
  // the bold word.
  h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
  h->type_text("John");
  h->press_key(GDK_KEY_b, GDK_CONTROL_MASK);
  h->type_text(" daily. ");
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.replace(/\\u00a0/g, ' ').endsWith('daily. ')"))
      << text(status()["html"]);
  // One no-break space put there on purpose, between words.
  run("document.execCommand('insertHTML', false, '<b>John&nbsp;3:16</b>');");
  press_toolbar("save");
  Dialog picker = h->wait_for_dialog(DialogKind::Save);
  ASSERT_TRUE(picker);
  // Type 1 is Text, so "spaces" becomes spaces.txt and the text writer runs.
  picker.choose_filter(1);
  h->answer(picker, ChooseFile{dir.file("spaces")});
  ASSERT_TRUE(wait_status_file("spaces.txt"));
  const std::optional<std::string> saved = read_whole_file(dir.file("spaces.txt"));
  ASSERT_TRUE(saved);
  // Trailing newlines are trimmed before comparing, so the check does not depend on how many the
  // writer ends with; only the deliberate no-break space inside "John 3:16" stays U+00A0.
  EXPECT_EQ(saved->substr(0, saved->find_last_not_of('\n') + 1),
            "One sentence.  Two spaces before this one. \n  Indented, and ends with two.  \nRead John daily. "
            "John\u00a03:16")
      << text(status()["html"]);
}

TEST_F(WebviewDialogs, ReplacingAFileIsAskedFirst) {
  struct Case {
    const char* typed;
    const char* completed;  // what the name field shows once accepted
    int answer;             // to the question
    bool written;
  };
  // The shell asks about the file it would write: the name as typed, with the
  // type's extension added, or as the name field completed it after the picker
  // had checked the typed one. Cancel goes back to the picker.
  const Case cases[] = {
      {"notes", "", GTK_RESPONSE_ACCEPT, true},
      {"notes", "", GTK_RESPONSE_CANCEL, false},
      {"notes.html", "", GTK_RESPONSE_ACCEPT, true},
      {"notes.html", "", GTK_RESPONSE_CANCEL, false},
      {"notes", "notes.html", GTK_RESPONSE_ACCEPT, true},
      {"notes", "notes.html", GTK_RESPONSE_CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.completed + (c.written ? " replaced" : " kept"));
    ASSERT_OK(h->restart_page());
    TempFolder dir;
    // Every case ends up aiming at this one existing name, so each reaches the question.
    const std::string existing = dir.write("notes.html", "old");
    write_in_document("new words");
    press_toolbar("save");
    Dialog picker = h->wait_for_dialog(DialogKind::Save);
    ASSERT_TRUE(picker);

    std::string question;
    // The reply is armed before the picker is answered, since the question comes up while that
    // answer is handled; the callback keeps the box's text so the test knows it came.
    h->answer_next(DialogKind::Message, PressButton{c.answer}, [&](const Dialog& d) { question = d.text(); });
    h->answer(picker, ChooseFile{dir.file(c.typed), c.completed});
    ASSERT_TRUE(h->pump_until([&] { return !question.empty(); })) << "no question came";
    // The curly quotes around the name are part of the expected text.
    EXPECT_NE(question.find("“notes.html” already exists"), std::string::npos) << question;

    if (c.written) {
      ASSERT_TRUE(wait_status_file("notes.html"));
      EXPECT_EQ(read_whole_file(existing), "new words");
    } else {
      // After Cancel the question closes and the same save picker shows again, which is then
      // cancelled to end the save.
      ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
      ASSERT_TRUE(h->pump_until([&] { return !h->dialogs(DialogKind::Save).empty(); }));  // back in the picker
      h->answer(picker, PressButton{GTK_RESPONSE_CANCEL});
      ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Save).empty(); }));
      const Json now = status();
      // Nothing was saved, so the document keeps its untitled name and its edited mark.
      EXPECT_EQ(text(now["file"]), "Untitled");
      EXPECT_EQ(text(now["dirty"]), "• Edited");
      EXPECT_EQ(read_whole_file(existing), "old");
    }
  }
}

TEST_F(WebviewDialogs, OpenReadsTheChosenFileAsMarkupOrAsText) {
  struct Case {
    const char* name;
    const char* content;
    const char* html;  // the document after it
  };
  // The HTML case carries a script and an onerror handler, and the expected markup has both
  // removed; with window.__ran still unset, neither ran. The text case shows "<b>" escaped and
  // each line put in a div of its own.
  const Case cases[] = {
      {"Doc.HTML",
       "<p>Hi <b>there</b><script>window.__ran = true</script><img src=x onerror=\"window.__ran = true\"></p>",
       "<p>Hi <b>there</b><img src=\"x\"></p>"},
      {"notes.TXT", "a <b>\nb", "<div>a &lt;b&gt;</div><div>b</div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(h->restart_page());
    TempFolder dir;
    const std::string path = dir.write(c.name, c.content);
    // Opens the picker through the key binding rather than a toolbar click.
    h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);  // the shortcut, from the keyboard
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker.title(), "Open");
    expect_page_filters(picker);
    // The page's Open takes a single file.
    EXPECT_FALSE(picker.selects_multiple());
    EXPECT_EQ(picker.parent(), h->window());

    h->answer(picker, ChooseFile{path});
    ASSERT_TRUE(wait_status_file(c.name));
    const Json now = status();
    EXPECT_EQ(text(now["html"]), c.html);
    EXPECT_EQ(text(now["title"]), std::string(c.name) + " — Orvane");
    EXPECT_EQ(text(now["dirty"]), "");
    EXPECT_EQ(run("return window.__ran === true;"), Json(false));
  }
}

TEST_F(WebviewDialogs, SaveAsHtmlWritesACompletePageAndKeepsTheDocumentsOwnPath) {
  TempFolder dir;
  write_in_document("Page body");
  // Export writes a complete page under the chosen name while the document keeps its own path and
  // edited mark.
  press_toolbar("export-html");
  Dialog picker = h->wait_for_dialog(DialogKind::Save);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker.current_name(), "Untitled.html");
  h->answer(picker, ChooseFile{dir.file("page")});
  // Export reports in the info field instead of changing the file field.
  ASSERT_TRUE(h->wait_for("document.getElementById('status-info').textContent === 'Exported page.html'"));
  // The body markup is wrapped in a fixed page skeleton declaring UTF-8.
  EXPECT_EQ(read_whole_file(dir.file("page.html")),
            "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
            "<body>\nPage body\n</body>\n</html>\n");
  const Json now = status();
  EXPECT_EQ(text(now["file"]), "Untitled");
  EXPECT_EQ(text(now["dirty"]), "• Edited");
}

TEST_F(WebviewDialogs, ACancelledPickerAnswersNull) {
  // The three ways a person dismisses a picker: its Cancel button, Escape, and closing the window;
  // each must settle the call with null.
  const Answer cancels[] = {PressButton{GTK_RESPONSE_CANCEL}, PressEscape{}, CloseWindow{}};
  for (const char* picker_call : {"openFilePicker", "saveFilePicker"}) {
    for (const Answer& cancel : cancels) {
      // index() is the position of the dismissal kind within Answer, 0 to 2 here, so the trace
      // names which one failed.
      SCOPED_TRACE(std::string(picker_call) + " answered " + std::to_string(cancel.index()));
      // start runs the script without waiting, so the picker can be answered while the promise is
      // pending; finish collects the result.
      PendingScript asked = h->start("return await window.shellApi.shellDialogs[args.call]({ filters: [] });",
                                     {{"call", picker_call}});
      const bool opening = std::string(picker_call) == "openFilePicker";
      Dialog picker = h->wait_for_dialog(opening ? DialogKind::Open : DialogKind::Save);
      ASSERT_TRUE(picker);
      EXPECT_EQ(picker.title(), opening ? "Open" : "Save");
      // Without filters the picker shows every file.
      EXPECT_EQ(picker.filter_names(), std::vector<std::string>{"All Files"});
      EXPECT_TRUE(picker.filter_shows(0, "any.Thing"));
      h->answer(picker, cancel);
      Result<Json> answered = h->finish(asked);
      ASSERT_OK(answered);
      EXPECT_EQ(answered.value(), Json(nullptr));
    }
  }
}

TEST_F(WebviewDialogs, TheDefaultPathGivesTheStartingFolderAndName) {
  TempFolder dir;
  dir.write("old.html", "x");
  // A subfolder, to check that a path with doubled and trailing slashes still names that folder.
  ASSERT_EQ(g_mkdir(dir.file("sub").c_str(), 0700), 0);
  struct Case {
    std::string default_path;
    std::string folder;  // empty: the picker's own choice
    std::string name;
  };
  // A folder gives that folder and an empty name; a bare name gives only the name and leaves the
  // folder to the picker; a file path, existing or new, splits into its folder and its name.
  const Case cases[] = {
      {dir.path(), dir.path(), ""},
      {dir.path() + "//sub//", dir.file("sub"), ""},
      {"Untitled.html", "", "Untitled.html"},
      {dir.file("new.html"), dir.path(), "new.html"},
      {dir.file("old.html"), dir.path(), "old.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.default_path);
    PendingScript asked = h->start(
        "return await window.shellApi.shellDialogs.saveFilePicker({ defaultPath: args.path, filters: [] });",
        {{"path", c.default_path}});
    Dialog picker = h->wait_for_dialog(DialogKind::Save);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker.current_name(), c.name);
    if (!c.folder.empty()) {
      // Known once the picker has loaded it.
      EXPECT_TRUE(h->pump_until([&] { return picker.current_folder() == c.folder; }))
          << picker.current_folder();
    }
    // Each case is cancelled and finished, so the next starts with no picker open.
    h->answer(picker, PressButton{GTK_RESPONSE_CANCEL});
    ASSERT_OK(h->finish(asked));
  }
}

TEST_F(WebviewDialogs, TheUnsavedChangesBoxGuardsNew) {
  struct Case {
    const char* what;
    Answer answer;
    bool discarded;
  };
  const Case cases[] = {
      {"OK", PressButton{GTK_RESPONSE_OK}, true},
      {"Cancel", PressButton{GTK_RESPONSE_CANCEL}, false},
      {"Return", PressKey{GDK_KEY_Return}, false},  // OK throws the work away: not the default
      {"Escape", PressEscape{}, false},
      {"the close button", CloseWindow{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK(h->restart_page());
    write_in_document("unsaved");
    press_toolbar("new");
    // New with an edited document asks before it throws anything away.
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box);
    EXPECT_EQ(box.title(), "Unsaved changes");
    EXPECT_EQ(box.text(), "Discard unsaved changes?");
    EXPECT_EQ(box.message_type(), GTK_MESSAGE_QUESTION);
    EXPECT_TRUE(box.has_button(GTK_RESPONSE_OK));
    EXPECT_TRUE(box.has_button(GTK_RESPONSE_CANCEL));
    EXPECT_TRUE(box.modal());
    EXPECT_EQ(box.parent(), h->window());

    h->answer(box, c.answer);
    // The box must be gone before the status is read, so that a discard has had its turn.
    ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
    if (c.discarded) {
      // Only a discard changes the edited mark, so only then is there something to wait for.
      ASSERT_TRUE(h->wait_for("document.getElementById('status-dirty').textContent === ''"));
    }
    const Json now = status();
    EXPECT_EQ(text(now["html"]), c.discarded ? "" : "unsaved");
    EXPECT_EQ(text(now["dirty"]), c.discarded ? "" : "• Edited");
  }
}

TEST_F(WebviewDialogs, ABoxWithoutATitleIsTitledWithTheProductName) {
  struct Case {
    const char* call;
    bool cancel_button;  // and with it the question icon
    Json answer;         // after OK
  };
  // Both confirm calls ask a question, with OK, Cancel and the question icon; alert has OK only
  // and the info icon. window.confirm gives a Promise rather than a boolean, shown by the first
  // element, and alert's undefined comes back as null.
  const Case cases[] = {
      {"return await window.shellApi.shellDialogs.confirmBox('m', {});", true, true},
      {"const p = window.confirm('m'); return [p instanceof Promise, await p];", true, Json::array({true, true})},
      {"return window.alert('m');", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    PendingScript asked = h->start(c.call);
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box);
    EXPECT_EQ(box.title(), "Orvane");
    EXPECT_EQ(box.text(), "m");
    EXPECT_EQ(box.message_type(), c.cancel_button ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO);
    EXPECT_TRUE(box.has_button(GTK_RESPONSE_OK));
    EXPECT_EQ(box.has_button(GTK_RESPONSE_CANCEL), c.cancel_button);
    h->answer(box, PressButton{GTK_RESPONSE_OK});
    Result<Json> answered = h->finish(asked);
    ASSERT_OK(answered);
    EXPECT_EQ(answered.value(), c.answer);
  }
}

TEST_F(WebviewDialogs, AlertReturnsAtOnceAndEveryCallShowsABoxOfItsOwn) {
  // Both alerts return while their boxes are still up.
  EXPECT_EQ(run("alert('one'); alert('two'); return 'returned';"), Json("returned"));
  ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).size() == 2; }));
  std::vector<std::string> texts;
  for (const Dialog& box : h->dialogs(DialogKind::Message)) texts.push_back(box.text());
  // Sorted, because the order in which the harness lists the boxes is not what is tested.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  // Leaves no box from the alerts for the next wait to pick up.
  ASSERT_OK(h->close_all_dialogs());

  // Two questions at once, answered in the other order: each gets its own.
  PendingScript first = h->start("return await window.shellApi.shellDialogs.confirmBox('first', {});");
  Dialog first_box = h->wait_for_dialog(DialogKind::Message);
  // Started while the first box is still open, so two questions are pending at once.
  PendingScript second = h->start("return await window.shellApi.shellDialogs.confirmBox('second', {});");
  Dialog second_box = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(first_box && second_box);
  EXPECT_EQ(first_box.text(), "first");
  EXPECT_EQ(second_box.text(), "second");
  h->answer(second_box, PressButton{GTK_RESPONSE_OK});
  Result<Json> second_answer = h->finish(second);
  ASSERT_OK(second_answer);
  EXPECT_EQ(second_answer.value(), Json(true));
  // Answering the second box must not settle the first call.
  EXPECT_FALSE(first.settled());
  // Escape on a question answers false.
  h->answer(first_box, PressEscape{});
  Result<Json> first_answer = h->finish(first);
  ASSERT_OK(first_answer);
  EXPECT_EQ(first_answer.value(), Json(false));
}

TEST_F(WebviewDialogs, TheOpenPickerStartsWhereTheLastFileCameFromElseAtHome) {
  // Opens an open picker, waits until it reports a folder, cancels it and returns that folder.
  auto picker_folder = [&] {
    PendingScript asked = h->start("return await window.shellApi.shellDialogs.openFilePicker({ filters: [] });");
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    if (!picker) return std::string("<no picker>");
    std::string folder;
    // The folder reads empty until the picker has loaded one, so this polls for it.
    h->pump_until([&] { return !(folder = picker.current_folder()).empty(); });
    h->answer(picker, PressButton{GTK_RESPONSE_CANCEL});
    EXPECT_TRUE(h->finish(asked).ok());
    return folder;
  };
  auto opened = std::make_unique<TempFolder>();
  const std::string chosen = opened->write("chosen.txt", "x");
  PendingScript open = h->start("return await window.shellApi.shellDialogs.openFilePicker({ filters: [] });");
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker);
  h->answer(picker, ChooseFile{chosen});
  Result<Json> opened_answer = h->finish(open);
  ASSERT_OK(opened_answer);
  ASSERT_EQ(opened_answer.value(), Json(chosen));
  // After chosen.txt was opened, the next picker starts in its folder.
  EXPECT_EQ(picker_folder(), opened->path());

  // A name chosen in the save picker counts as well.
  TempFolder saved;
  PendingScript save = h->start(
      "return await window.shellApi.shellDialogs.saveFilePicker({ defaultPath: 'n.html', filters: [] });");
  Dialog save_picker = h->wait_for_dialog(DialogKind::Save);
  ASSERT_TRUE(save_picker);
  h->answer(save_picker, ChooseFile{saved.file("n.html")});
  Result<Json> saved_answer = h->finish(save);
  ASSERT_OK(saved_answer);
  ASSERT_EQ(saved_answer.value(), Json(saved.file("n.html")));
  EXPECT_EQ(picker_folder(), saved.path());

  // Not "Recent": home, once the last folder is gone.
  const std::string gone = saved.path();
  // Once the last folder is removed, the picker falls back to the home directory.
  std::filesystem::remove_all(gone);
  EXPECT_EQ(picker_folder(), g_get_home_dir());
}

// Each kind of dialog left open with the page's call waiting on it.
enum class LeftOpen { OpenPicker, SavePicker, ReplaceQuestion, MessageBox };

struct LeftOpenCase {
  const char* what;
  LeftOpen dialog;
};
// Both the reload test and the window test run over these four kinds.
const LeftOpenCase kLeftOpen[] = {
    {"open picker", LeftOpen::OpenPicker},
    {"save picker", LeftOpen::SavePicker},
    {"replace question", LeftOpen::ReplaceQuestion},
    {"message box", LeftOpen::MessageBox},
};

// Opens it and returns the call that waits on it; `dir` holds "notes.html".
PendingScript leave_open(WebviewHarness& h, LeftOpen dialog, const TempFolder& dir) {
  const Json args{{"path", dir.file("notes.html")}};
  switch (dialog) {
    case LeftOpen::OpenPicker:
      return h.start("return await window.shellApi.shellDialogs.openFilePicker({ filters: [] });");
    case LeftOpen::SavePicker:
    // The replace question goes through the save picker first, answered with the bare name so that
    // the existing notes.html is asked about.
    case LeftOpen::ReplaceQuestion: {
      PendingScript call = h.start(
          "return await window.shellApi.shellDialogs.saveFilePicker("
          "{ defaultPath: 'notes', filters: [{ name: 'HTML', extensions: ['html'] }] });");
      if (dialog == LeftOpen::ReplaceQuestion) {
        // "notes" becomes the existing "notes.html": the shell asks.
        Dialog picker = h.wait_for_dialog(DialogKind::Save);
        // Without a picker the call is returned as it stands, and the caller's wait for the
        // message box fails.
        if (picker) h.answer(picker, ChooseFile{dir.file("notes")});
      }
      return call;
    }
    case LeftOpen::MessageBox:
      // Leaves the switch for the question box started below.
      break;
  }
  return h.start("return await window.shellApi.shellDialogs.confirmBox('Still there?', {});");
}

// A replace question leaves a message box open, not the picker.
DialogKind kind_left(LeftOpen dialog) {
  return dialog == LeftOpen::OpenPicker   ? DialogKind::Open
         : dialog == LeftOpen::SavePicker ? DialogKind::Save
                                          : DialogKind::Message;
}

// True only when no open, save or message dialog is listed.
bool no_dialog_left(const WebviewHarness& h) {
  for (DialogKind k : {DialogKind::Open, DialogKind::Save, DialogKind::Message}) {
    if (!h.dialogs(k).empty()) return false;
  }
  return true;
}

TEST_F(WebviewDialogs, ADialogOpenWhenThePageReloadsClosesAndThePageKeepsWorking) {
  for (const LeftOpenCase& c : kLeftOpen) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    dir.write("notes.html", "old");
    // The pending call is kept alive across the reload, so its dialog is still tied to a waiting
    // promise when the page goes.
    PendingScript waiting = leave_open(*h, c.dialog, dir);
    ASSERT_TRUE(h->wait_for_dialog(kind_left(c.dialog)));

    // Every dialog of the old page must close, and the file must stay unwritten even with the
    // replace question left up.
    ASSERT_OK(h->restart_page());
    EXPECT_TRUE(h->pump_until([&] { return no_dialog_left(*h); })) << "a dialog of the old page stayed";
    EXPECT_EQ(read_whole_file(dir.file("notes.html")), "old");

    // The new page's own question gets its own answer, and nothing else.
    PendingScript asked = h->start("return await window.shellApi.shellDialogs.confirmBox('new', {});");
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box);
    EXPECT_EQ(box.text(), "new");
    h->answer(box, PressButton{GTK_RESPONSE_OK});
    Result<Json> answered = h->finish(asked);
    ASSERT_OK(answered);
    EXPECT_EQ(answered.value(), Json(true));
    // A command call still succeeds after the reload, so the bridge works for the new page.
    ASSERT_OK(h->command("app_info"));
  }
}

// The window going ends the program; each case runs in a process of its own
// and must get there with no dialog left and nothing touched after it went
// (the sanitizer build ends the process on such a use).
using WebviewDialogsDeathTest = WebviewDialogs;

TEST_F(WebviewDialogsDeathTest, ADialogOpenWhenTheWindowGoesGoesWithIt) {
  // The threadsafe style runs the test binary again for the child rather than forking a process
  // that already holds GTK state and threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const LeftOpenCase& c : kLeftOpen) {
    SCOPED_TRACE(c.what);
    // In the child, 2 means no dialog appeared and 3 means a dialog stayed or the file changed;
    // only 0 passes.
    EXPECT_EXIT(
        {
          TempFolder dir;
          dir.write("notes.html", "old");
          PendingScript waiting = leave_open(*h, c.dialog, dir);
          if (!h->wait_for_dialog(kind_left(c.dialog))) _exit(2);
          h->destroy_main_window();
          const bool gone = h->pump_until([&] { return no_dialog_left(*h); });
          const bool kept = read_whole_file(dir.file("notes.html")) == "old";
          _exit(gone && kept ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace orvane::shell::testing
