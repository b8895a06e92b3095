// The window's running cost: the GTK window with the real web view, a window-sized rendering pushed
// once a second in which one text changes (the running clock), driven by the executor through the
// GLib main loop as in the application. Like the renderer, each push carries patches of the
// elements that changed (here the footer) beside the tree, whose whole markup the host makes only
// should it need it. Measured from outside by
// bench/window_cost.py.
//
//   kq_window_cost <seconds> visible|hidden|still|whole
//
// "still" shows the window and pushes nothing after the first rendering: the floor of the cost.
// "whole" is "visible" with the whole markup morphed each second (no patches), for comparison.
// Prints "ready <pid>" once the page has loaded, then runs for <seconds> and exits.
#include <gtk/gtk.h>
#include <kq_platform/executor_source.h>
#include <kq_platform/window_linux.h>
#include <kq_runtime/executor.h>
#include <kq_web/diff.h>
#include <kq_web/html.h>
#include <kq_web/web_host_webkit.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kq_web;
using namespace std::chrono_literals;

// About what the overview tab shows: a header with tabs, 30 ticket rows, a footer with the clock.
html::NodePtr page(int tick) {
  std::vector<html::NodePtr> tabs;
  for (const char* label : {"Overview", "Book", "Activity", "Settings"}) {
    tabs.push_back(
        html::Element("button")
            .attr("class", "min-w-0 cursor-pointer truncate border-b-2 px-2 py-1.5 text-sm")
            .on(html::Event::Click, std::string("tab/") + label)
            .text(label)
            .build());
  }
  std::vector<html::NodePtr> rows;
  for (int i = 0; i < 30; ++i) {
    const std::string key = "PRJ-" + std::to_string(100 + i);
    rows.push_back(
        html::Element("div")
            .key(key)
            .attr("class", "rounded-lg border bg-white p-2 dark:bg-slate-800 border-slate-200")
            .child(html::Element("a")
                       .attr("href", "https://forge.example/" + key)
                       .attr("class", "cursor-pointer text-sm text-blue-700 hover:underline")
                       .on(html::Event::Click, key + "/open")
                       .text(key + " Make the thing work with the other thing")
                       .build())
            .child(html::Element("span")
                       .attr("class", "font-mono text-sm tabular-nums")
                       .text(std::to_string(i) + ":" + std::to_string(10 + i))
                       .build())
            .build());
  }
  const int seconds = tick;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  html::NodePtr root =
      html::Element("div")
          .attr("class", " flex h-screen w-screen flex-col overflow-hidden bg-slate-50 text-sm")
          .child(html::Element("header")
                     .attr("class", "flex gap-0.5 border-b px-2 pt-1")
                     .children(tabs)
                     .build())
          // The clock comes before the rows, so it is on screen whatever the stylesheet does.
          .child(
              html::Element("footer")
                  .attr("id", "kq-footer")
                  .child(html::Element("span").attr("class", "kq-total-today").text(clock).build())
                  .build())
          .child(html::Element("main")
                     .attr("class", "flex-1 overflow-y-auto scrollbar-thin p-2")
                     .children(rows)
                     .build())
          .build();
  return root;
}

// Pushes a rendering as the renderer does: the tree's markup, with patches against the one before.
void push(web_host::WebKitHost& host, const html::NodePtr& before, const html::NodePtr& after,
          uint64_t sequence, bool whole) {
  web_host::Rendering rendering{web_host::Markup(after), sequence};
  if (before != nullptr && !whole) {
    if (auto patches = diff::patches(*before, *after); patches && !patches->empty()) {
      rendering.base = sequence - 1;
      rendering.patches = std::move(*patches);
    }
  }
  host.push(std::move(rendering));
}

}  // namespace

int main(int argc, char** argv) {
  kq_web::web_host::prepare_environment();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <seconds> visible|hidden|still|whole\n", argv[0]);
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const std::string mode = argv[2];
  const bool visible = mode != "hidden";
  const bool pushing = mode != "still";
  const bool whole = mode == "whole";
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  kq_runtime::executor::Executor executor;
  kq_platform::executor_source::ExecutorSource source(executor);
  web_host::WebKitHost host;
  kq_platform::window_linux::GtkWindowPort window({"Hourvane", 380, 560}, host.widget());
  if (visible) window.show();
  while (!host.loaded()) g_main_context_iteration(nullptr, TRUE);
  if (!visible) window.show();
  html::NodePtr shown = page(0);
  push(host, nullptr, shown, 1, whole);
  while (host.applied_sequence() != 1) g_main_context_iteration(nullptr, TRUE);
  // A hidden window still gets its renderings; they wait for it to show.
  if (!visible) window.hide();
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);

  int tick = 0;
  const auto end = executor.now() + std::chrono::seconds(seconds);
  std::function<void()> next;
  next = [&] {
    ++tick;
    html::NodePtr tree = page(tick);
    push(host, shown, tree, static_cast<uint64_t>(tick) + 1, whole);
    shown = tree;
    if (executor.now() < end) executor.add_timer(executor.now() + 1s, next);
  };
  if (pushing) executor.add_timer(executor.now() + 1s, next);
  bool done = false;
  executor.add_timer(end + 500ms, [&] { done = true; });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  return 0;
}
