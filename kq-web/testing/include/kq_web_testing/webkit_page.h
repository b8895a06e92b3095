// kq-web testing: the real WebKitGTK view for window tests, driven through the page protocol the
// application uses (renderings pushed to the page, scripts evaluated in it, events read back).
//
// Main thread only, with GTK's main loop run by the waits below; every wait has a deadline, so a
// page that does not answer fails the test instead of hanging it. Run under scripts/with-desktop.
// The header needs no GTK or WebKit headers; the library links them.
#pragma once

#include <kq_web/html.h>
#include <kq_web/web_host.h>
#include <kq_web/web_host_webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace kq_web::webkit_page {

// Runs the GLib main loop until `done` holds; false when the deadline passes first.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));
// Runs the GLib main loop for `time`.
void spin(std::chrono::milliseconds time);

// A real click through XTest (xdotool) at the centre of the first element matching the CSS
// selector `selector`, in screen coordinates of the window holding `host`'s view: as a user's, it
// moves the pointer, focuses what takes focus and reaches the page as press and release. Fails the
// test when the element is missing or the click could not be sent; returns at once, before the
// page has seen it.
void real_click(web_host::WebKitHost& host, std::string_view selector);

// A 380 x 560 window holding a WebKitHost whose page has loaded; it records the page's events.
class WebKitPage {
 public:
  explicit WebKitPage(web_host::Restarts restarts = {});
  ~WebKitPage();
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;

  // Empty when the window is up and the page loaded; else what went wrong.
  const std::string& problem() const { return problem_; }

  web_host::WebKitHost& host() { return *host_; }
  GtkWidget* window() const { return window_; }
  const std::vector<web_host::PageEvent>& events() const { return events_; }

  // The value of a script, as text; fails the test when it fails or the deadline passes.
  std::string eval(std::string_view script);
  // Pushes a whole rendering and waits until the page shows it.
  void apply(std::string html);
  // Pushes a tree as the renderer does (with patches against the tree pushed before) and waits
  // until the page shows it. Returns the rendering's markup (shared with what the host keeps).
  web_host::Markup apply_tree(const html::NodePtr& tree);

 private:
  void wait_sent();

  GtkWidget* window_ = nullptr;
  std::unique_ptr<web_host::WebKitHost> host_;
  std::vector<web_host::PageEvent> events_;
  html::NodePtr tree_;
  uint64_t sequence_ = 0;
  std::string problem_;
};

}  // namespace kq_web::webkit_page
