#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_web/diff.h>
#include <kq_web_testing/webkit_page.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kq_web::webkit_page {

using namespace std::chrono_literals;

namespace {

// How long the first load of a page may take: a fence for a load that never ends, well above what
// a web process's start and the page's load take on one core shared with a busy build.
constexpr std::chrono::milliseconds kLoadDeadline = 40s;

// What a view went through while its page loaded, named when the load does not end.
struct LoadTrace {
  std::string seen;

  void add(std::string_view step) {
    if (!seen.empty()) seen += ", ";
    seen += step;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    constexpr const char* kNames[] = {"started", "redirected", "committed", "finished"};
    const auto index = static_cast<size_t>(event);
    static_cast<LoadTrace*>(data)->add(index < std::size(kNames) ? kNames[index] : "?");
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer data) {
    static_cast<LoadTrace*>(data)->add(std::string("failed: ") + error->message);
    return FALSE;
  }

  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    static_cast<LoadTrace*>(data)->add("web process ended, reason " +
                                       std::to_string(static_cast<int>(reason)));
  }
};

}  // namespace

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // Wakes the loop so the condition and the deadline are checked at least every 10 ms.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

void spin(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  run_until([&] { return std::chrono::steady_clock::now() > end; }, time + 1s);
}

void real_click(web_host::WebKitHost& host, std::string_view selector) {
  std::optional<std::optional<std::string>> at;
  host.evaluate("(() => { const r = document.querySelector('" + std::string(selector) +
                    "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                    "Math.round(r.top + r.height / 2); })()",
                [&](std::optional<std::string> value) { at = std::move(value); });
  ASSERT_TRUE(run_until([&] { return at.has_value(); })) << selector;
  ASSERT_TRUE(*at) << "no element " << selector;
  int x = 0;
  int y = 0;
  ASSERT_EQ(std::sscanf((*at)->c_str(), "%d %d", &x, &y), 2) << **at;
  int ox = 0;
  int oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(host.widget()), &ox, &oy);
  const std::string command =
      "xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

WebKitPage::WebKitPage(web_host::Restarts restarts) {
  if (!gtk_init_check(nullptr, nullptr)) {
    problem_ = "no display";
    return;
  }
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 380, 560);
  host_ = std::make_unique<web_host::WebKitHost>(std::move(restarts));
  gtk_container_add(GTK_CONTAINER(window_), host_->widget());
  host_->set_event_handler([this](const web_host::PageEvent& e) { events_.push_back(e); });
  gtk_widget_show_all(window_);
  // The host started loading the page when it was made; what follows reaches the view through the
  // main loop, run only from here on.
  LoadTrace trace;
  GObject* view = G_OBJECT(host_->widget());
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadTrace::on_load_changed), &trace);
  g_signal_connect(view, "load-failed", G_CALLBACK(LoadTrace::on_load_failed), &trace);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(LoadTrace::on_terminated), &trace);
  const auto start = std::chrono::steady_clock::now();
  if (!run_until([&] { return host_->loaded(); }, kLoadDeadline)) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const bool responsive = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view));
    problem_ = "page did not load (in " + std::to_string(waited.count()) +
               " ms; seen: " + (trace.seen.empty() ? "nothing" : trace.seen) +
               (responsive ? "" : "; web process not responsive") + ")";
  }
  g_signal_handlers_disconnect_by_data(view, &trace);
}

WebKitPage::~WebKitPage() {
  host_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

std::string WebKitPage::eval(std::string_view script) {
  std::optional<std::optional<std::string>> result;
  host_->evaluate(script, [&](std::optional<std::string> value) { result = std::move(value); });
  EXPECT_TRUE(run_until([&] { return result.has_value(); })) << "no answer to " << script;
  EXPECT_TRUE(result && *result) << "script failed: " << script;
  return result && *result ? **result : std::string();
}

void WebKitPage::apply(std::string html) {
  ++sequence_;
  host_->push({web_host::Markup(std::move(html)), sequence_});
  wait_sent();
  EXPECT_EQ(eval("String(document.body.dataset.kqProbe)"), "undefined");
}

void WebKitPage::wait_sent() {
  // A rendering waits while the one before is being applied. Once it is sent, the page applies
  // renderings in order: a probe script evaluated after it runs after it.
  EXPECT_TRUE(run_until([&] { return host_->applied_sequence() == sequence_; }))
      << "rendering " << sequence_ << " not sent";
}

web_host::Markup WebKitPage::apply_tree(const html::NodePtr& tree) {
  const web_host::Markup markup(tree);
  web_host::Rendering rendering{markup, ++sequence_};
  if (tree_ != nullptr) {
    if (auto patches = diff::patches(*tree_, *tree); patches && !patches->empty()) {
      rendering.base = sequence_ - 1;
      rendering.patches = std::move(*patches);
    }
  }
  tree_ = tree;
  host_->push(std::move(rendering));
  wait_sent();
  EXPECT_EQ(eval("String(document.body.dataset.kqProbe)"), "undefined");
  return markup;
}

}  // namespace kq_web::webkit_page
