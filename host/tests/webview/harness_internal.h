// What the harness's files share. Included only by the harness itself.
#pragma once

#include "webview/webview_harness.h"

#include <string>

namespace orvane::shell::testing::detail {

// The text, and the GLib string it came in freed.
inline std::string take_text(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// A key press and release, delivered to `window` as GTK delivers one from
// the keyboard.
void send_key(GtkWindow* window, guint keyval, guint modifiers);

}  // namespace orvane::shell::testing::detail
