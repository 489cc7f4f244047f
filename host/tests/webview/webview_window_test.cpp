// The window and its document in the real web view: closing asks the page's
// unsaved-change question when the document is edited; markup that ended
// WebKit's web process when pasted or dropped; a web process killed gives
// the edited document back, or the file shown unedited from its path; copy,
// cut, paste and a drop from another program add no colours of their own, in
// the light and the dark scheme.
#include "webview/webview_test_fixture.h"

#include <libsoup/soup.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

namespace orvane::shell::testing {
namespace {

// The web processes this process started, by their id.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == getpid() && name.starts_with("WebKitWebProces") && state != 'Z') out.push_back(pid);
  }
  closedir(proc);
  return out;
}

struct Ended {
  std::vector<WebKitWebProcessTerminationReason> reasons;
  static void on(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    static_cast<Ended*>(self)->reasons.push_back(reason);
  }
};

class WebviewWindow : public WebviewTest {
 protected:
  void SetUp() override {
    WebviewTest::SetUp();
    if (HasFatalFailure()) return;
    // The process's one window must outlive the test: a close request the
    // shell lets through is counted here and held.
    held_ = g_signal_connect(h->window(), "delete-event", G_CALLBACK(&WebviewWindow::on_close_let_through), &closes_);
    ended_ = g_signal_connect(h->view(), "web-process-terminated", G_CALLBACK(&Ended::on), &ends_);
  }
  void TearDown() override {
    if (held_) g_signal_handler_disconnect(h->window(), held_);
    if (ended_) g_signal_handler_disconnect(h->view(), ended_);
  }
  static gboolean on_close_let_through(GtkWidget*, GdkEvent*, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
  }

  // As the window's close button asks.
  void request_close() { gtk_window_close(h->window()); }

  bool wait_status(const char* id, const std::string& expected) {
    return h->wait_for("document.getElementById('" + std::string(id) + "').textContent === " + Json(expected).dump());
  }

  // Real keys at the end of the document, until it is marked edited.
  void type_at_end(const std::string& words) {
    run(R"(const e = document.getElementById('editor'); e.focus();
           const r = document.createRange(); r.selectNodeContents(e); r.collapse(false);
           getSelection().removeAllRanges(); getSelection().addRange(r);)");
    h->type_text(words);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.replaceAll('\\u00a0', ' ').includes(" +
                            Json(words).dump() + ")"));
    ASSERT_TRUE(wait_status("status-dirty", "• Edited"));
  }

  // Ctrl+O and the picker, as a person opens a file.
  void open(const std::string& path, const std::string& name) {
    h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
    Dialog picker = h->wait_for_dialog(DialogKind::Open);
    ASSERT_TRUE(picker) << "no open picker";
    h->answer(picker, ChooseFile{path});
    ASSERT_TRUE(wait_status("status-file", name));
  }

  std::string editor_text() {
    return text(run("return document.getElementById('editor').innerText.replaceAll('\\u00a0', ' ').trim();"));
  }

  // Ends the web process as a crash does; the shell loads the page again.
  void crash() {
    const std::vector<pid_t> pids = web_processes();
    ASSERT_EQ(pids.size(), 1u);
    commits_before_crash_ = h->commits();
    ends_.reasons.clear();
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
  }
  // The page loaded after it has started.
  void wait_fresh_page() {
    ASSERT_TRUE(h->pump_until([&] { return h->commits() > commits_before_crash_; }));
    ASSERT_OK(h->wait_started());
  }

  bool wait_window_title(const std::string& title) {
    return h->pump_until([&] { return gtk_window_get_title(h->window()) == title; });
  }

  // Presses Ctrl+Z `times` and returns once the page has had them all.
  void undo(int times) {
    run(R"(if (window.__undoKeys === undefined) {
             window.__undoKeys = 0;
             addEventListener('keydown', (e) => { if (e.ctrlKey && e.key === 'z') window.__undoKeys++; });
           })");
    const int before = run("return window.__undoKeys;").get<int>();
    for (int i = 0; i < times; ++i) h->press_key(GDK_KEY_z, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("window.__undoKeys === " + std::to_string(before + times)));
  }

  int closes_ = 0;
  int commits_before_crash_ = 0;
  Ended ends_;
  gulong held_ = 0;
  gulong ended_ = 0;
};

// ---- Closing ----

TEST_F(WebviewWindow, ClosingAnUneditedDocumentAsksNothing) {
  request_close();
  ASSERT_TRUE(h->pump_until([&] { return closes_ == 1; }));
  EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());

  // Saved, it is not edited either.
  TempFolder dir;
  const std::string path = dir.write("saved.html", "<p>Saved</p>");
  ASSERT_NO_FATAL_FAILURE(open(path, "saved.html"));
  ASSERT_NO_FATAL_FAILURE(type_at_end(" again"));
  h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_status("status-dirty", ""));
  request_close();
  ASSERT_TRUE(h->pump_until([&] { return closes_ == 2; }));
  EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
}

TEST_F(WebviewWindow, ClosingAnEditedDocumentAsksAndOnlyOkCloses) {
  ASSERT_NO_FATAL_FAILURE(type_at_end("A sermon not saved"));
  // Kept, the edit is asked about even when a busy machine holds the page's
  // answer back past its time.
  ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept !== null)"));
  struct Row {
    const char* answer;
    Answer given;
    bool closes;
  };
  const Row rows[] = {
      {"Cancel", PressButton{GTK_RESPONSE_CANCEL}, false},
      {"Escape", PressEscape{}, false},
      {"the box's close button", CloseWindow{}, false},
      {"OK", PressButton{GTK_RESPONSE_OK}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    // A question still under way takes no new one, and the page's answer to
    // the last box can still be on its way: as a person would, close again
    // until a box shows. It also shows that the question before ended.
    Dialog box;
    for (int tries = 0; !box && tries < 12; ++tries) {
      request_close();
      box = h->wait_for_dialog(DialogKind::Message, Duration{5000});
    }
    ASSERT_TRUE(box) << "closing an edited document asked nothing";
    EXPECT_EQ(box.title(), "Unsaved changes");
    EXPECT_EQ(box.text(), "Discard unsaved changes?");
    EXPECT_TRUE(box.has_button(GTK_RESPONSE_OK));
    EXPECT_TRUE(box.has_button(GTK_RESPONSE_CANCEL));
    EXPECT_EQ(box.parent(), h->window());
    EXPECT_EQ(closes_, 0);
    h->answer(box, row.given);
    ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
    if (row.closes) {
      EXPECT_TRUE(h->pump_until([&] { return closes_ == 1; })) << "OK did not close the window";
    } else {
      EXPECT_EQ(editor_text(), "A sermon not saved");
      EXPECT_TRUE(wait_status("status-dirty", "• Edited"));
    }
  }
  EXPECT_EQ(closes_, 1);
}

TEST_F(WebviewWindow, APageThatCannotAnswerClosesWithoutAsking) {
  // Its script never ends; the next test's fresh page ends its process.
  PendingScript stuck = h->start("for (;;) {}");
  request_close();
  ASSERT_TRUE(h->pump_until([&] { return closes_ == 1; })) << "the window waited for a page that cannot answer";
  EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
  EXPECT_FALSE(stuck.settled());
}

// Stuck, or busy with a large file: what the shell keeps of an edited
// document is asked about by the shell itself.
TEST_F(WebviewWindow, APageThatCannotAnswerButKeptAnEditedDocumentIsAskedForByTheShell) {
  ASSERT_NO_FATAL_FAILURE(type_at_end("A sermon not saved"));
  ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept !== null)"));
  PendingScript stuck = h->start("for (;;) {}");
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    request_close();
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box) << "the window closed without asking";
    EXPECT_EQ(box.title(), "Unsaved changes");
    EXPECT_EQ(box.text(), "Discard unsaved changes?");
    EXPECT_EQ(box.parent(), h->window());
    EXPECT_EQ(closes_, 0);
    h->answer(box, PressButton{ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL});
    ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
    if (ok) {
      EXPECT_TRUE(h->pump_until([&] { return closes_ == 1; })) << "OK did not close the window";
    }
  }
  EXPECT_EQ(closes_, 1);
  EXPECT_FALSE(stuck.settled());
}

// ---- A lost web process ----

TEST_F(WebviewWindow, PastedModulePreloadLinksLeaveTheWebProcessRunning) {
  for (const char* href : {"data:text/javascript,document.title='ran'", "http://127.0.0.1:9/module.js"}) {
    SCOPED_TRACE(href);
    ASSERT_OK(h->restart_page());
    ends_.reasons.clear();
    run("const e = document.getElementById('editor'); e.focus(); getSelection().collapse(e, 0);");
    h->paste("<p>before</p><link rel=\"modulepreload\" href=\"" + std::string(href) + "\"><p>after</p>",
             "before after");
    EXPECT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('after')"));
    EXPECT_TRUE(ends_.reasons.empty()) << "the web process ended";
    const Json got = run(R"(const e = document.getElementById('editor');
      return { links: e.querySelectorAll('link').length, text: e.innerText.trim(), title: document.title };)");
    EXPECT_EQ(got["links"], Json(0));
    EXPECT_EQ(text(got["text"]), "before\n\nafter");
    EXPECT_EQ(text(got["title"]), "• Untitled — Orvane");
  }
}

TEST_F(WebviewWindow, AKilledWebProcessGivesTheEditedDocumentBack) {
  TempFolder dir;
  struct Row {
    const char* name;
    const char* contents;
    const char* saved;  // after " Amen." typed at its end
  };
  const Row rows[] = {
      {"sermon.html", "<p>In the <b>beginning</b> was the Word</p>", "<p>In the <b>beginning</b> was the Word Amen.</p>"},
      {"notes.txt", "two  spaces\nsecond line", "two  spaces\nsecond line Amen."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_OK(h->restart_page());
    const std::string path = dir.write(row.name, row.contents);
    ASSERT_NO_FATAL_FAILURE(open(path, row.name));
    ASSERT_NO_FATAL_FAILURE(type_at_end(" Amen."));
    const std::string edited = editor_text();
    // The page hands its document over once the writer pauses.
    ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document')"
                            ".then((kept) => kept !== null && kept.markup.includes('Amen.'))"));

    std::vector<pid_t> pids = web_processes();
    ASSERT_EQ(pids.size(), 1u);
    const int commits = h->commits();
    ends_.reasons.clear();
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box) << "the writer was not told";
    EXPECT_EQ(box.title(), "Document recovered");
    EXPECT_NE(box.text().find("crashed"), std::string::npos) << box.text();
    EXPECT_EQ(ends_.reasons, std::vector{WEBKIT_WEB_PROCESS_CRASHED});
    h->answer(box, PressButton{GTK_RESPONSE_OK});

    ASSERT_TRUE(h->pump_until([&] { return h->commits() > commits; }));
    ASSERT_OK(h->wait_started());
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('Amen.')"));
    // Still kept, from the moment it is back: a second crash loses nothing.
    Result<Json> kept = h->command("kept_document");
    ASSERT_OK(kept);
    EXPECT_TRUE(kept.value().is_object()) << kept.value().dump();
    EXPECT_EQ(editor_text(), edited);
    EXPECT_TRUE(wait_status("status-dirty", "• Edited"));
    EXPECT_TRUE(wait_status("status-file", row.name));
    EXPECT_TRUE(h->pump_until([&] { return std::string(gtk_window_get_title(h->window())) == std::string("• ") + row.name + " — Orvane"; }));

    // Saved to its own file without a picker, as before the crash.
    h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
    ASSERT_TRUE(wait_status("status-dirty", ""));
    EXPECT_EQ(read_whole_file(path).value_or("<none>"), row.saved);

    // Saved, only its path is kept: what is on disk is the document.
    ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept !== null"
                            " && kept.markup === undefined && kept.path === " + Json(path).dump() + ")"));
  }
}

TEST_F(WebviewWindow, UndoAfterARecoveryKeepsTheRecoveredDocumentEditedAndClosingAsks) {
  TempFolder dir;
  const std::string path = dir.write("sermon.html", "<p>In the beginning</p>");
  ASSERT_NO_FATAL_FAILURE(open(path, "sermon.html"));
  ASSERT_NO_FATAL_FAILURE(type_at_end(" was the Word"));
  const std::string edited = editor_text();
  ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document')"
                          ".then((kept) => kept !== null && kept.markup.includes('the Word'))"));
  ASSERT_NO_FATAL_FAILURE(crash());
  Dialog box = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(box) << "the writer was not told";
  EXPECT_EQ(box.title(), "Document recovered");
  h->answer(box, PressButton{GTK_RESPONSE_OK});
  ASSERT_NO_FATAL_FAILURE(wait_fresh_page());
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('the Word')"));
  ASSERT_TRUE(wait_status("status-dirty", "• Edited"));

  // The recovered document starts the history: nothing before it comes back,
  // and undoing what was typed on it stops at it. The keys' handler has run:
  // what it changes has changed.
  const auto expect_recovered = [&] {
    EXPECT_EQ(editor_text(), edited);
    EXPECT_EQ(run("return [document.getElementById('status-file').textContent,"
                  " document.getElementById('status-dirty').textContent, document.title];"),
              Json::array({"sermon.html", "• Edited", "• sermon.html — Orvane"}));
    Result<Json> kept = h->command("kept_document");
    ASSERT_OK(kept);
    EXPECT_TRUE(kept.value().is_object() && kept.value()["markup"].is_string())
        << "the host no longer keeps the edited document: " << kept.value().dump();
  };
  ASSERT_NO_FATAL_FAILURE(undo(3));
  expect_recovered();

  // Its edits are saved nowhere: closing asks.
  request_close();
  Dialog question = h->wait_for_dialog(DialogKind::Message);
  ASSERT_TRUE(question) << "closing asked nothing";
  EXPECT_EQ(question.title(), "Unsaved changes");
  h->answer(question, PressButton{GTK_RESPONSE_CANCEL});
  ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
  EXPECT_EQ(closes_, 0);

  ASSERT_NO_FATAL_FAILURE(type_at_end(" Amen."));
  ASSERT_NO_FATAL_FAILURE(undo(3));
  expect_recovered();
}

// Not edited, the file is what is on disk: the page reads it again from its
// path, crash after crash, and says so when it can no longer be read.
TEST_F(WebviewWindow, AFileShownUneditedComesBackFromItsPathAfterACrash) {
  TempFolder dir;
  struct Row {
    const char* how;
    const char* name;
    const char* contents;
    bool edit_and_save;
  };
  const Row rows[] = {
      {"opened", "psalm.html", "<p>The Lord is my <b>shepherd</b></p>", false},
      {"edited, then saved", "notes.txt", "two  spaces\nsecond line", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_OK(h->restart_page());
    const std::string path = dir.write(row.name, row.contents);
    ASSERT_NO_FATAL_FAILURE(open(path, row.name));
    if (row.edit_and_save) {
      ASSERT_NO_FATAL_FAILURE(type_at_end(" Amen."));
      h->press_key(GDK_KEY_s, GDK_CONTROL_MASK);
      ASSERT_TRUE(wait_status("status-dirty", ""));
    }
    const std::string shown = editor_text();
    ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document')"
                            ".then((kept) => kept !== null && kept.path === " + Json(path).dump() + ")"));

    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE("crash " + std::to_string(time));
      ASSERT_NO_FATAL_FAILURE(crash());
      Dialog box = h->wait_for_dialog(DialogKind::Message);
      ASSERT_TRUE(box) << "the writer was not told";
      EXPECT_EQ(box.title(), "Document reopened");
      EXPECT_EQ(box.text(), "The page stopped: its web process crashed.");
      EXPECT_EQ(box.secondary_text(), "The page has been loaded again with " + std::string(row.name) +
                                          " as it is on disk. It had no unsaved changes.");
      h->answer(box, PressButton{GTK_RESPONSE_OK});
      ASSERT_NO_FATAL_FAILURE(wait_fresh_page());
      ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.replaceAll('\\u00a0', ' ').trim() === " +
                              Json(shown).dump()));
      EXPECT_TRUE(wait_status("status-file", row.name));
      EXPECT_TRUE(wait_status("status-dirty", ""));
      EXPECT_TRUE(wait_window_title(std::string(row.name) + " — Orvane"));
    }
    // Not edited: closing asks nothing.
    request_close();
    ASSERT_TRUE(h->pump_until([&] { return closes_ == 1; }));
    EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
    closes_ = 0;

    // Removed meanwhile: the box and the status bar say so, and the window
    // holds a new document, which a save cannot write over the file.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(crash());
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box) << "the writer was not told";
    EXPECT_EQ(box.title(), "Document not reopened");
    EXPECT_EQ(box.secondary_text(), std::string(row.name) +
                                        " had no unsaved changes, but it can no longer be read (No such file or "
                                        "directory). The page has been loaded again with a new document.");
    h->answer(box, PressButton{GTK_RESPONSE_OK});
    ASSERT_NO_FATAL_FAILURE(wait_fresh_page());
    EXPECT_TRUE(wait_status("status-info", "Couldn't open " + std::string(row.name) + ": No such file or directory"));
    EXPECT_TRUE(wait_status("status-file", "Untitled"));
    EXPECT_EQ(editor_text(), "");
    // Let go of, it comes back no more.
    ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept === null)"));
    ASSERT_NO_FATAL_FAILURE(crash());
    ASSERT_NO_FATAL_FAILURE(wait_fresh_page());
    EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
  }

  // A new document after a file needs no box.
  ASSERT_OK(h->restart_page());
  ASSERT_NO_FATAL_FAILURE(open(dir.write("psalm.html", "<p>Psalm</p>"), "psalm.html"));
  h->press_key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(wait_status("status-file", "Untitled"));
  ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept === null)"));
  ASSERT_NO_FATAL_FAILURE(crash());
  ASSERT_NO_FATAL_FAILURE(wait_fresh_page());
  EXPECT_TRUE(h->dialogs(DialogKind::Message).empty());
  EXPECT_EQ(editor_text(), "");
  EXPECT_TRUE(wait_status("status-file", "Untitled"));
}

// A reader of a FIFO let go, should one ever wait on it: a writer's open
// waits for a reader, and its close at once ends that reader's read, so a
// read on the test's one thread cannot hold it for ever. Counts the readers.
class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)), writer_([this] { serve(); }) {}
  ~FifoWatch() {
    stopping_ = true;
    // A reader of our own, for the writer waiting when no other came.
    const int own = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (own >= 0) ::close(own);
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;
  int readers() const { return readers_; }

 private:
  void serve() {
    for (;;) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      if (fd < 0 || stopping_) return;
      ++readers_;
    }
  }
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> readers_{0};
  std::thread writer_;
};

// What stands at a kept file's path after it was shown: the page cannot
// open it again, the box and the status bar say why, and a FIFO is not even
// opened, so nothing waits for a writer.
TEST_F(WebviewWindow, AKeptFileThatCanNoLongerBeOpenedIsNotSaidToBeReopened) {
  TempFolder dir;
  enum class Now { latin1, folder, fifo };
  struct Row {
    const char* name;
    Now now;
    const char* reason;
  };
  const Row rows[] = {
      {"latin1.html", Now::latin1, "it is not UTF-8 text"},
      {"folder.html", Now::folder, "Is a directory"},
      {"pipe.html", Now::fifo, "it is not an ordinary file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_OK(h->restart_page());
    const std::string path = dir.write(row.name, "<p>The Lord is my <b>shepherd</b></p>");
    ASSERT_NO_FATAL_FAILURE(open(path, row.name));
    ASSERT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document')"
                            ".then((kept) => kept !== null && kept.path === " + Json(path).dump() + ")"));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    std::optional<FifoWatch> watch;
    if (row.now == Now::latin1) dir.write(row.name, "<p>Caf\xE9 cr\xE8me</p>");
    if (row.now == Now::folder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    if (row.now == Now::fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      watch.emplace(path);
    }

    ASSERT_NO_FATAL_FAILURE(crash());
    Dialog box = h->wait_for_dialog(DialogKind::Message);
    ASSERT_TRUE(box) << "the writer was not told";
    EXPECT_EQ(box.title(), "Document not reopened");
    EXPECT_EQ(box.text(), "The page stopped: its web process crashed.");
    EXPECT_EQ(box.secondary_text(), std::string(row.name) + " had no unsaved changes, but it can no longer be read (" +
                                        row.reason + "). The page has been loaded again with a new document.");
    // Shown over the fresh page, which says the same.
    EXPECT_TRUE(wait_status("status-info", "Couldn't open " + std::string(row.name) + ": " + row.reason));
    EXPECT_TRUE(wait_status("status-file", "Untitled"));
    EXPECT_EQ(editor_text(), "");
    h->answer(box, PressButton{GTK_RESPONSE_OK});
    ASSERT_TRUE(h->pump_until([&] { return h->dialogs(DialogKind::Message).empty(); }));
    EXPECT_TRUE(h->wait_for("shellApi.shellCommands.callCommand('kept_document').then((kept) => kept === null)"));
    if (watch) {
      EXPECT_EQ(watch->readers(), 0) << "the FIFO was opened for reading";
    }
  }
}

// Chosen in the Open picker, a FIFO is refused at once, unopened, and the
// document shown stays.
TEST_F(WebviewWindow, AFifoChosenToOpenIsRefusedAtOnceAndTheDocumentStays) {
  TempFolder dir;
  ASSERT_NO_FATAL_FAILURE(open(dir.write("psalm.html", "<p>The Lord is my shepherd</p>"), "psalm.html"));
  const std::string pipe = dir.file("pipe.html");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  FifoWatch watch(pipe);
  h->press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  Dialog picker = h->wait_for_dialog(DialogKind::Open);
  ASSERT_TRUE(picker) << "no open picker";
  h->answer(picker, ChooseFile{pipe});
  EXPECT_TRUE(wait_status("status-info", "Couldn't open pipe.html: it is not an ordinary file"));
  EXPECT_TRUE(wait_status("status-file", "psalm.html"));
  EXPECT_EQ(editor_text(), "The Lord is my shepherd");
  EXPECT_TRUE(wait_status("status-dirty", ""));
  EXPECT_EQ(watch.readers(), 0) << "the FIFO was opened for reading";
}

// ---- Colours that were never the writer's ----

class ColourScheme {
 public:
  explicit ColourScheme(bool dark) { set(dark); }
  ~ColourScheme() { set(false); }
  static void set(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
};

TEST_F(WebviewWindow, CopyCutAndPasteAddNoStylesTheSourceDidNotCarry) {
  // Every style in the document, and the text of each kind of formatting.
  const char* kFormatting = R"(
    const e = document.getElementById('editor');
    const texts = (selector) => [...e.querySelectorAll(selector)].map((el) => el.textContent);
    return { styles: [...new Set([...e.querySelectorAll('[style]')].map((el) => el.getAttribute('style')))],
             bold: texts('b'), italic: texts('i'), large: texts('[style="font-size: 24px;"]'),
             text: e.innerText };)";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ColourScheme scheme(dark);
    ASSERT_OK(h->restart_page());
    ASSERT_EQ(run("return matchMedia('(prefers-color-scheme: dark)').matches;"), Json(dark));

    // From another program.
    run("const e = document.getElementById('editor'); e.focus(); getSelection().collapse(e, 0);");
    h->paste("<p>Plain <b>bold</b> <i>italic</i> <span style=\"font-size: 24px;\">large</span> end</p>",
             "Plain bold italic large end");
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('end')"));
    Json got = run(kFormatting);
    EXPECT_EQ(got["styles"], Json::array({"font-size: 24px;"}));
    EXPECT_EQ(got["bold"], Json::array({"bold"}));
    EXPECT_EQ(got["italic"], Json::array({"italic"}));
    EXPECT_EQ(got["large"], Json::array({"large"}));

    // Within the document: from inside the bold word to inside the large
    // one, copied and pasted at the end; then the italic word cut and
    // pasted at the end.
    const char* kToEnd = R"(const e = document.getElementById('editor'); const r = document.createRange();
      r.selectNodeContents(e.lastElementChild); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r);)";
    run(R"(const e = document.getElementById('editor'); const r = document.createRange();
      r.setStart(e.querySelector('b').firstChild, 1); r.setEnd(e.querySelector('span').firstChild, 2);
      getSelection().removeAllRanges(); getSelection().addRange(r);)");
    h->press_key(GDK_KEY_c, GDK_CONTROL_MASK);
    run(kToEnd);
    h->press_key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.endsWith('endold italic la')"))
        << run("return document.getElementById('editor').innerHTML;");
    run(R"(const e = document.getElementById('editor'); const r = document.createRange();
      r.selectNodeContents(e.querySelector('i')); getSelection().removeAllRanges(); getSelection().addRange(r);)");
    h->press_key(GDK_KEY_x, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').querySelectorAll('i').length === 1"));
    run(kToEnd);
    h->press_key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.endsWith('laitalic')"));

    got = run(kFormatting);
    EXPECT_EQ(got["styles"], Json::array({"font-size: 24px;"}));
    EXPECT_EQ(got["bold"], Json::array({"bold", "old"}));
    EXPECT_EQ(got["italic"], Json::array({"italic", "italic"}));
    EXPECT_EQ(got["large"], Json::array({"large", "la"}));

    // From the Bible panel: a verse found there, copied and pasted at the end.
    run(R"(document.getElementById('bible-panel').hidden = false;
      document.getElementById('search-input').value = 'only begotten Son';
      document.getElementById('search-go').click();)");
    ASSERT_TRUE(h->wait_for("document.querySelector('#bible-results .verse') !== null"));
    run(R"(const r = document.createRange(); r.selectNodeContents(document.querySelector('#bible-results .verse'));
      getSelection().removeAllRanges(); getSelection().addRange(r);)");
    h->press_key(GDK_KEY_c, GDK_CONTROL_MASK);
    run(std::string(kToEnd) + "document.getElementById('editor').focus();");
    h->press_key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').textContent.includes('only begotten Son')"));
    got = run(kFormatting);
    EXPECT_EQ(got["styles"], Json::array({"font-size: 24px;"})) << run("return document.getElementById('editor').innerHTML;");
  }
}

// ---- Drops from another program ----

// A point of the view just inside the first letter of "omega" in the
// document's first paragraph: a drop there lands before the word.
constexpr const char* kBeforeOmega = R"(
  const t = document.querySelector('#editor p').firstChild; const r = document.createRange();
  r.setStart(t, t.data.indexOf('omega')); r.setEnd(t, t.data.indexOf('omega') + 1);
  const box = r.getBoundingClientRect(); return [box.left + 1, box.top + box.height / 2];)";

// The document's styles, its text, and whether every element in it shows the
// document's own colour on no background of its own.
constexpr const char* kDropped = R"(
  const e = document.getElementById('editor'); const own = getComputedStyle(e).color;
  const els = [...e.querySelectorAll('*')];
  return { styles: [...new Set(els.filter((el) => el.hasAttribute('style')).map((el) => el.getAttribute('style')))],
           bold: [...e.querySelectorAll('b, strong, [style*="bold"]')].map((el) => el.textContent),
           text: e.innerText.replaceAll('\u00a0', ' ').trim(),
           ownColours: els.every((el) => getComputedStyle(el).color === own &&
                                         getComputedStyle(el).backgroundColor === 'rgba(0, 0, 0, 0)') };)";

// UTF-16LE, as some programs write HTML: with a byte order mark, or none.
std::string utf16le(const std::string& utf8, bool marked = true) {
  gsize written = 0;
  gchar* converted = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), "UTF-16LE", "UTF-8", nullptr, &written,
                               nullptr);
  std::string out = (marked ? "\xFF\xFE" : "") + std::string(converted, written);
  g_free(converted);
  return out;
}

TEST_F(WebviewWindow, ADropFromAnotherProgramTakesItsOwnMarkupWhereItWasDropped) {
  ColourScheme scheme(true);
  const std::string inline_bold = "<p><span style=\"font-weight: bold;\">words</span> dropped</p>";
  struct Row {
    const char* source;
    std::string html;  // empty: a drop of text alone
    Json styles;
  };
  const Row rows[] = {
      {"inline style", inline_bold, Json::array({"font-weight: bold;"})},
      {"a style sheet", "<style>p { background: yellow; color: red; }</style><p><b>words</b> dropped</p>",
       Json::array()},
      {"UTF-16", utf16le(inline_bold), Json::array({"font-weight: bold;"})},
      {"text alone", "", Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    ASSERT_OK(h->restart_page());
    ASSERT_EQ(run("return matchMedia('(prefers-color-scheme: dark)').matches;"), Json(true));
    run("document.getElementById('editor').innerHTML = '<p>alpha omega</p>';");
    const Json at = run(kBeforeOmega);
    ASSERT_OK(h->drop(row.html, "words dropped", at[0].get<double>(), at[1].get<double>()));
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('dropped')"))
        << run("return document.getElementById('editor').innerHTML;");
    Json got = run(kDropped);
    EXPECT_EQ(text(got["text"]), "alpha words droppedomega");
    EXPECT_EQ(got["styles"], row.styles) << run("return document.getElementById('editor').innerHTML;");
    EXPECT_EQ(got["bold"], row.html.empty() ? Json::array() : Json::array({"words"}));
    EXPECT_EQ(got["ownColours"], Json(true));

    // One step to undo and redo.
    h->press_key(GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_TRUE(h->wait_for("document.getElementById('editor').innerText.trim() === 'alpha omega'"));
    h->press_key(GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('dropped')"));

    // Typed once the drop is in, as a person sees it land: after it, in the
    // document's own colour.
    h->type_text(" typed");
    ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('typed')"));
    got = run(kDropped);
    EXPECT_EQ(text(got["text"]), "alpha words dropped typedomega");
    EXPECT_EQ(got["ownColours"], Json(true)) << run("return document.getElementById('editor').innerHTML;");
  }
}

// Markup from another program, pasted or dropped, as the bytes it offers:
// UTF-16 without a byte order mark is read as the text it is; bytes that are
// no text leave the plain text on offer, never markup with U+FFFD in it.
TEST_F(WebviewWindow, MarkupFromAnotherProgramIsReadAsTheTextItIsOrGivesThePlainText) {
  const std::string sixteen = utf16le("<p>Sixteen-bit dropped <b>words</b> and Rom 8:28.</p>", false);
  const std::string latin1 = "<p>Caf\xE9 <b>words</b> and Rom 8:28.</p>";
  struct Row {
    const char* how;
    bool dropped;
    const std::string& html;
    std::string text;  // offered as text/plain beside it, and what the document shows
    Json bold;
  };
  const Row rows[] = {
      {"pasted UTF-16 without a mark", false, sixteen, "Sixteen-bit dropped words and Rom 8:28.", Json::array({"words"})},
      {"dropped UTF-16 without a mark", true, sixteen, "Sixteen-bit dropped words and Rom 8:28.", Json::array({"words"})},
      {"pasted Latin-1", false, latin1, "Caf\xC3\xA9 words and Rom 8:28.", Json::array()},
      {"dropped Latin-1", true, latin1, "Caf\xC3\xA9 words and Rom 8:28.", Json::array()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_OK(h->restart_page());
    ASSERT_OK(h->wait_bible());
    run("const e = document.getElementById('editor'); e.focus(); getSelection().collapse(e, 0);");
    if (row.dropped) {
      const Json at = run(R"(const r = document.getElementById('editor').getBoundingClientRect();
        return [r.left + 20, r.top + 20];)");
      ASSERT_OK(h->drop(row.html, row.text, at[0].get<double>(), at[1].get<double>()));
    } else {
      h->paste(row.html, row.text);
    }
    EXPECT_TRUE(wait_for_marks("document.getElementById('editor').innerText.includes('8:28')", "Rom 8:28"))
        << run("return document.getElementById('editor').innerHTML;");
    const Json got = run(R"(const e = document.getElementById('editor');
      return { text: e.innerText.replaceAll('\u00a0', ' ').trim(),
               bold: [...e.querySelectorAll('b, strong, [style*="bold"]')].map((el) => el.textContent),
               markup: e.innerHTML };)");
    EXPECT_EQ(text(got["text"]), row.text);
    EXPECT_EQ(got["bold"], row.bold) << text(got["markup"]);
    EXPECT_EQ(text(got["markup"]).find("\xEF\xBF\xBD"), std::string::npos) << text(got["markup"]);
  }
}

// A module served from a reachable address, counting its requests.
class ModuleServer {
 public:
  ModuleServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, &ModuleServer::serve, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "no local server: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr) {
      gchar* base = g_uri_to_string(static_cast<GUri*>(uris->data));
      address_ = std::string(base) + "module.js";
      g_free(base);
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~ModuleServer() { g_object_unref(server_); }
  const std::string& address() const { return address_; }
  int requests() const { return requests_; }

 private:
  static void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
    ++static_cast<ModuleServer*>(self)->requests_;
    static constexpr std::string_view kModule = "document.title = 'ran';";
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, "text/javascript", SOUP_MEMORY_STATIC, kModule.data(), kModule.size());
  }

  SoupServer* server_;
  std::string address_;
  int requests_ = 0;
};

TEST_F(WebviewWindow, ADroppedModulePreloadLinkLeavesTheWebProcessRunning) {
  ModuleServer module;
  ASSERT_FALSE(module.address().empty());
  ends_.reasons.clear();
  const Json at = run(R"(const r = document.getElementById('editor').getBoundingClientRect();
    return [r.left + 20, r.top + 20];)");
  ASSERT_OK(h->drop("<p>before</p><link rel=\"modulepreload\" href=\"" + module.address() + "\"><p>after</p>",
                    "before after", at[0].get<double>(), at[1].get<double>()));
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('after')"))
      << "the web process ended " << ends_.reasons.size() << " time(s)";
  h->type_text(" typed");
  ASSERT_TRUE(h->wait_for("document.getElementById('editor').innerText.includes('typed')"));
  EXPECT_TRUE(ends_.reasons.empty()) << "the web process ended";
  const Json got = run(R"(const e = document.getElementById('editor');
    return { links: e.querySelectorAll('link').length, text: e.innerText.trim(), title: document.title };)");
  EXPECT_EQ(got["links"], Json(0));
  EXPECT_EQ(text(got["text"]), "before\n\nafter typed");
  EXPECT_EQ(text(got["title"]), "• Untitled — Orvane");
  EXPECT_EQ(module.requests(), 0);
}

}  // namespace
}  // namespace orvane::shell::testing
