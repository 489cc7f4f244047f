// The page's own work measured in the desktop program's web view (WebKitGTK,
// JavaScriptCore): the reference refresh of bench/refresh-workload.js over 10
// to 5,000 paragraphs, and how long a fresh page takes until its start routine
// has run and until the Bible text is loaded and marked. Prints one JSON
// record per line; asserts nothing. bench/references.bench.mjs runs it beside
// Chromium:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench
// With "open": Open of large documents (2 MB and 20 MB of text, 10 MB of
// formatted HTML, 10^5 nested divs) beside the floor, the same bytes set as
// one textContent or innerHTML, and a keystroke after each; the steps of Open
// from bench/open-workload.js. bench/open.bench.mjs prints the ratios:
//   tools/with-xvfb.sh build/host-release/orvane_page_bench open [NAME-PART]
#include "webview/webview_harness.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing = orvane::shell::testing;
using Clock = std::chrono::steady_clock;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "orvane_page_bench: %s\n", what.c_str());
  return 1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_source(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

namespace open_bench {

// Prose as a text file holds it: lines wrapped near 72 characters, an empty
// line between paragraphs, a reference now and then.
std::string text_document(std::size_t bytes) {
  static const char* const words[] = {"In", "the", "beginning", "God", "created", "heaven", "and", "earth.",
                                      "And", "light", "was", "good;", "see", "John 3:16", "darkness", "upon",
                                      "face", "of", "deep.", "Ps 23:1", "waters", "said,", "Let", "there", "be"};
  std::string out;
  out.reserve(bytes + 128);
  std::string line;
  for (unsigned i = 0, lines = 0; out.size() < bytes; ++i) {
    const char* word = words[(i * 7 + i / 25) % std::size(words)];
    if (line.size() + std::strlen(word) > 72) {
      out += line;
      out += ++lines % 6 == 0 ? "\n\n" : "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out;
}

// A formatted manuscript: headings, paragraphs with bold, italic, styled
// spans and links, lists, quotations and a table now and then.
std::string html_document(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 1024);
  for (unsigned p = 0; out.size() < bytes; ++p) {
    if (p % 40 == 0) out += "<h2 id=\"c" + std::to_string(p / 40) + "\">Chapter " + std::to_string(p / 40 + 1) + "</h2>\n";
    if (p % 17 == 5) {
      out += "<ul><li>Grace, <b>Eph 2:8</b></li><li><i>Faith</i> and hope</li><li>Love, 1 Cor 13:4</li></ul>\n";
    } else if (p % 23 == 7) {
      out += "<blockquote style=\"border-left:3px solid #b23a1f;padding-left:1em\"><sup>1</sup> In the beginning "
             "was the Word. <cite style=\"display:block\">\xE2\x80\x94 John 1:1 (KJV)</cite></blockquote>\n";
    } else if (p % 31 == 11) {
      out += "<table><tr><td>Book</td><td>Chapters</td></tr><tr><td>Genesis</td><td>50</td></tr></table>\n";
    } else {
      out += "<p>And God said, <b>Let there be light</b>: and there was light. <i>And God saw the light,</i> that it "
             "was good (Gen 1:3\xE2\x80\x93" "4); <span style=\"color:#7a4;font-size:18px\">and God divided the light "
             "from the darkness</span>, as <a href=\"https://example.org/notes/" + std::to_string(p) +
             "\" title=\"note\">the note</a> says.<br>See also Ps 119:105 &amp; Isa 60:1.</p>\n";
    }
  }
  return out;
}

std::string nested_divs(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<div>";
  out += "deep";
  for (int i = 0; i < depth; ++i) out += "</div>";
  return out;
}

struct Document {
  std::string name;
  std::string bytes;
};

const char* const kFrames =
    "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";

// Ctrl+O and the picker as a person opens a file: from the picker gone to the
// status bar naming the file and a frame painted after it, in ms.
orvane::Result<double> real_open(testing::WebviewHarness& h, const std::string& path, const std::string& name,
                                 testing::Duration wait) {
  h.press_key(GDK_KEY_o, GDK_CONTROL_MASK);
  testing::Dialog picker = h.wait_for_dialog(testing::DialogKind::Open);
  if (!picker) return orvane::Error{"no open picker"};
  h.answer(picker, testing::ChooseFile{path});
  if (!h.pump_until([&] { return h.dialogs(testing::DialogKind::Open).empty(); }, wait)) {
    return orvane::Error{"the picker stayed"};
  }
  const Clock::time_point start = Clock::now();
  if (!h.wait_for("document.getElementById('status-file').textContent === " + testing::Json(name).dump(), wait)) {
    return orvane::Error{"the status bar never named " + name};
  }
  if (auto r = h.call(kFrames, {}, wait); !r) return r.error();
  return ms_since(start);
}

// One key typed at the start of the document: from the key to the second
// frame after its input event, in ms.
orvane::Result<double> keystroke(testing::WebviewHarness& h, testing::Duration wait) {
  auto ready = h.call(R"(
    const el = document.getElementById('editor');
    el.focus();
    const range = document.createRange();
    range.setStart(el, 0);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    window.__typed = null;
    const at = {};
    const mark = (name) => (at[name] ??= performance.now());
    el.addEventListener('keydown', () => mark('keydown'), { once: true });
    el.addEventListener('beforeinput', () => mark('beforeinput'), { once: true });
    el.addEventListener('input', () => {
      mark('input');
      requestAnimationFrame(() => {
        mark('frame');
        requestAnimationFrame(() => {
          mark('painted');
          const steps = {};
          for (const [name, t] of Object.entries(at)) steps[name] = Math.round(t - at.keydown);
          window.__typed = steps;
        });
      });
    }, { once: true });
  )" + std::string(kFrames), {}, wait);
  if (!ready) return ready.error();
  const Clock::time_point start = Clock::now();
  h.press_key(GDK_KEY_x);
  if (!h.wait_for("window.__typed", wait)) return orvane::Error{"the key never arrived"};
  const double total = ms_since(start);
  auto steps = h.call("return window.__typed;", {}, wait);
  if (!steps) return steps.error();
  std::fprintf(stderr, "  key steps after keydown: %s\n", steps.value().dump().c_str());
  return total;
}

// only: the documents whose name holds it (all when empty).
int run(testing::WebviewHarness& h, const std::string& workload, const std::string& only) {
  const testing::Duration wait{1'800'000};
  testing::TempFolder dir;
  std::vector<Document> documents = {
      {"text-2MB.txt", text_document(2'000'000)},
      {"text-20MB.txt", text_document(20'000'000)},
      {"formatted-10MB.html", html_document(10'000'000)},
      {"nested-100000.html", nested_divs(100'000)},
  };
  for (const Document& doc : documents) {
    if (doc.name.find(only) == std::string::npos) continue;
    const std::string path = dir.write(doc.name, doc.bytes);
    const bool html = doc.name.ends_with(".html");
    testing::Json record = {{"document", doc.name}, {"bytes", doc.bytes.size()}};
    for (const char* mode : {"floor", "phases"}) {
      if (auto r = h.restart_page(); !r) return fail(r.error().description);
      if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
      auto figures = h.call("return (" + workload + ")(args);", {{"path", path}, {"html", html}, {"mode", mode}}, wait);
      if (!figures) return fail(figures.error().description);
      record[mode] = figures.value();
      if (std::string(mode) == "floor") {
        auto key = keystroke(h, wait);
        if (!key) return fail(key.error().description);
        record["floor key"] = key.value();
      }
    }
    if (auto r = h.restart_page(); !r) return fail(r.error().description);
    if (auto r = h.wait_bible(wait); !r) return fail(r.error().description);
    auto open = real_open(h, path, doc.name, wait);
    if (!open) return fail(open.error().description);
    record["open"] = open.value();
    auto key = keystroke(h, wait);
    if (!key) return fail(key.error().description);
    record["open key"] = key.value();
    std::printf("%s\n", record.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace open_bench

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
    const std::string workload = read_source(ORVANE_OPEN_WORKLOAD);
    if (workload.empty()) return fail("cannot read " + std::string(ORVANE_OPEN_WORKLOAD));
    orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
    if (!shared) return fail(shared.error().description);
    return open_bench::run(*shared.value(), workload, argc > 2 ? argv[2] : "");
  }
  std::ifstream in(ORVANE_REFRESH_WORKLOAD);
  const std::string workload(std::istreambuf_iterator<char>(in), {});
  if (workload.empty()) return fail("cannot read " + std::string(ORVANE_REFRESH_WORKLOAD));
  orvane::Result<testing::WebviewHarness*> shared = testing::WebviewHarness::shared();
  if (!shared) return fail(shared.error().description);
  testing::WebviewHarness& h = *shared.value();
  const testing::Duration long_wait{120'000};

  // A fresh page each time: the web process ends and the shell loads the page
  // again, as after a crash, so every figure starts from a cold page.
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point start = Clock::now();
    if (auto r = h.restart_page(); !r) return fail(r.error().description);
    const double started = ms_since(start);
    if (auto r = h.wait_bible(long_wait); !r) return fail(r.error().description);
    std::printf("{\"fresh page\":%d,\"started\":%.1f,\"bible loaded\":%.1f}\n", run, started, ms_since(start));
  }
  for (int paragraphs : {10, 100, 1000, 5000}) {
    if (auto r = h.restart_page(); !r) return fail(r.error().description);
    orvane::Result<testing::Json> figures =
        h.call("return (" + workload + ")(args.paragraphs);", {{"paragraphs", paragraphs}}, long_wait);
    if (!figures) return fail(figures.error().description);
    std::printf("%s\n", figures.value().dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}
