// kq-web web_host_webkit: the WebHost on WebKitGTK 4.1.
//
// Lives on the GTK main thread and is used only there. It owns one web view (packed into the
// window by its owner through widget()), loads the page from the application's own secure scheme
// (page_assets: kq://app/index.html, served from memory with a content security policy), refuses
// every other navigation and every new window, shows no context menu, and receives the page's
// events through the script message handler "kq".
//
// A rendering is handed to the page as the arguments of an unchanging script call (the whole
// markup, or patches when the page shows the rendering they were made against, in which case the
// whole markup is not made; a patch the page cannot apply is followed by the whole rendering) while
// the view is on screen and the page has loaded; otherwise the newest one is kept and applied when
// the view is mapped (the window shows) or the page finishes loading. While the page applies one,
// renderings pushed meanwhile wait, each replacing the one before: a burst goes as its newest.
// Should the web process end, the page is loaded again and the last rendering applied again: at
// once the first time, then, while it keeps ending within a minute of being loaded again, after a
// pause that doubles from one second up to five minutes (a rendering that ends the web process
// every time then does not keep the machine busy).
#pragma once

#include <kq_runtime/clock.h>
#include <kq_web/web_host.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace kq_web::web_host {

// Sets the environment the web view needs (GTK_OVERLAY_SCROLLING=0, Malloc=1 and
// JSC_numberOfGCMarkers=1, each unless the user set it; the web process inherits them). Call at the
// very start of `main`, before any thread exists: writing the environment races every thread that
// reads it (libcurl reads the proxy variables on its I/O thread). The host itself never writes the
// environment; without this call the page only costs more to draw.
void prepare_environment();

// How the host waits before loading the page again after its web process ended.
struct Restarts {
  // Calls `fire` on the main thread after `delay`; a GLib timeout when empty. Not fired once the
  // host is gone.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)> schedule;
  // Tells how long the page had been up; the real clock when null.
  const kq_runtime::clock::Clock* clock = nullptr;
};

class WebKitHost final : public WebHost {
 public:
  // Creates the view and starts loading the page. GTK must be initialised.
  explicit WebKitHost(Restarts restarts = {});
  ~WebKitHost() override;
  WebKitHost(const WebKitHost&) = delete;
  WebKitHost& operator=(const WebKitHost&) = delete;

  // The web view; owned by the host, which outlives its use in a window.
  GtkWidget* widget() const;

  void push(Rendering rendering) override;
  void set_event_handler(EventHandler handler) override;

  // Whether the page has finished loading.
  bool loaded() const;
  // The sequence number of the last rendering handed to the page; 0 before the first.
  uint64_t applied_sequence() const;

  // Evaluates a script in the page and calls `done` on the main thread with its value as text, or
  // nullopt when it failed. Not called once the host is gone. For tests and measurements: the
  // application talks to the page only through push() and the event handler.
  void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kq_web::web_host
