// After its first load the page stays: no link, address change, reload, form
// or new window replaces it, so an unsaved document is never lost.
#include "webview/webview_test_fixture.h"

namespace orvane::shell::testing {
namespace {

using WebviewNavigation = WebviewTest;

struct Attempt {
  const char* what;
  // Page script; when it returns a rectangle's centre {x, y}, the test
  // clicks there with the mouse.
  const char* script;
  // The address the web view is asked for, when it gets that far: the page's
  // policy sends no form, and the page follows no link inside the document.
  const char* asked;
};

constexpr const char* kAddLink = R"(
  const a = document.createElement('a');
  a.textContent = 'a link';
  a.href = args.href;
  if (args.target) a.target = args.target;
  document.getElementById('toolbar').append(a);
  const r = a.getBoundingClientRect();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)";

TEST_F(WebviewNavigation, TheDocumentSurvivesEveryAttemptToLeaveThePage) {
  const Attempt attempts[] = {
      {"a link to another origin", "https://example.com/", "https://example.com/"},
      {"a link to the page itself", "/index.html", "app://localhost/index.html"},
      {"a link opening a new window", "_blank:https://example.com/", "https://example.com/"},
      {"an address of another origin", "location.href = 'https://example.com/';", "https://example.com/"},
      {"an address of the page origin", "location.assign('/index.html?again');", "app://localhost/index.html?again"},
      {"a reload", "location.reload();", "app://localhost/index.html"},
      {"a form sent elsewhere",
       "const f = document.createElement('form'); f.action = 'https://example.com/'; f.method = 'get';"
       " document.body.append(f); f.submit();",
       nullptr},
      {"an SVG link to ? in the document", R"(
         const editor = document.getElementById('editor');
         editor.insertAdjacentHTML('beforeend',
           '<svg width="160" height="40"><a href="?"><text x="4" y="24">svg link</text></a></svg>');
         const r = editor.querySelector('svg text').getBoundingClientRect();
         return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)",
       nullptr},
      {"an SVG link to ? outside the document", R"(
         document.getElementById('toolbar').insertAdjacentHTML('beforeend',
           '<svg width="160" height="30"><a href="?"><text x="4" y="20">svg link</text></a></svg>');
         const r = document.querySelector('#toolbar svg text').getBoundingClientRect();
         return { x: r.x + r.width / 2, y: r.y + r.height / 2 };)",
       "app://localhost/index.html?"},
      {"window.open", "return String(window.open('https://example.com/'));", nullptr},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    run(R"(
      const editor = document.getElementById('editor');
      editor.focus();
      document.execCommand('insertText', false, 'unsaved words');
      window.__samePage = true;)");
    const int loads = h->loads_started();
    const std::size_t asked_before = h->navigation_requests().size();
    const std::size_t windows = h->toplevels().size();

    // A link is a real mouse click: WebKit follows a link only for one.
    const std::string script = attempt.script;
    Json point;
    if (script.starts_with("https://") || script.starts_with("/") || script.starts_with("_blank:")) {
      const bool blank = script.starts_with("_blank:");
      point = run(kAddLink, {{"href", blank ? script.substr(7) : script}, {"target", blank ? "_blank" : ""}});
    } else {
      point = run(script);
    }
    if (point.is_object()) h->click(point["x"].get<double>(), point["y"].get<double>());
    if (point.is_string()) {
      EXPECT_EQ(point.get<std::string>(), "null");  // window.open
    }

    if (attempt.asked) {
      // Asked, and refused in the same turn of the loop.
      EXPECT_TRUE(h->pump_until([&] {
        const auto& asked = h->navigation_requests();
        return std::any_of(asked.begin() + static_cast<std::ptrdiff_t>(asked_before), asked.end(),
                           [&](const NavigationRequest& r) { return r.uri == attempt.asked; });
      })) << "the web view was never asked for " << attempt.asked;
    }
    const Json after = run(R"(
      await new Promise((r) => setTimeout(r));
      return { same: window.__samePage === true, text: document.getElementById('editor').innerText,
               address: location.href };)");
    EXPECT_EQ(after["same"], Json(true));
    EXPECT_TRUE(text(after["text"]).find("unsaved words") != std::string::npos) << after["text"];
    EXPECT_EQ(text(after["address"]), "app://localhost/index.html");
    EXPECT_EQ(h->loads_started(), loads);
    EXPECT_FALSE(webkit_web_view_is_loading(h->view()));
    EXPECT_EQ(h->toplevels().size(), windows);
    EXPECT_STREQ(webkit_web_view_get_uri(h->view()), "app://localhost/index.html");
  }
}

}  // namespace
}  // namespace orvane::shell::testing
