// The GTK window under Xvfb (no window manager): settings, size, placement, close and focus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_platform/window_linux.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace kq_platform::window_linux {
namespace {

using namespace std::chrono_literals;
using window::WindowEvent;

using kq_web::webkit_page::run_until;

// Content like a web view's: a small minimum height and the page's height as its natural one.
GtkWidget* tall_content() {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  gtk_container_add(GTK_CONTAINER(scroller), gtk_label_new(text.c_str()));
  return scroller;
}

class GtkWindowPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    content_ = tall_content();
    window_ =
        std::make_unique<GtkWindowPort>(window::WindowSettings{"Hourvane", 380, 560}, content_);
    window_->set_event_handler([this](WindowEvent e) { events_.push_back(e); });
    window_->set_visibility_handler([this](bool v) { visibility_.push_back(v); });
  }

  GtkWidget* content_ = nullptr;
  std::unique_ptr<GtkWindowPort> window_;
  std::vector<WindowEvent> events_;
  std::vector<bool> visibility_;
};

TEST_F(GtkWindowPortTest, IsCreatedHiddenBorderlessFixedAndOffTheTaskbar) {
  GtkWindow* w = GTK_WINDOW(window_->widget());
  EXPECT_FALSE(window_->visible());
  EXPECT_STREQ(gtk_window_get_title(w), "Hourvane");
  EXPECT_FALSE(gtk_window_get_decorated(w));
  EXPECT_FALSE(gtk_window_get_resizable(w));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(w));
  EXPECT_EQ(window_->backing_scale_factor(), 1);
  EXPECT_EQ(window_->main_display_height(), 800);  // the virtual display of the test wrapper
  EXPECT_EQ(window_->monitors(), (std::vector<window::MonitorArea>{{0, 0, 1280, 800}}));
}

TEST_F(GtkWindowPortTest, KeepsItsSizeWhateverTheContentWouldLike) {
  window_->show();
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(content_); }));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_height(window_->widget()) > 1; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(window_->widget()), 380);
  EXPECT_EQ(gtk_widget_get_allocated_height(window_->widget()), 560);
  EXPECT_EQ(gtk_widget_get_allocated_height(content_), 560);
}

TEST_F(GtkWindowPortTest, MovesItsTopLeftCornerFromBottomUpCoordinates) {
  window_->show();
  // 50 points below the top of an 800-point display.
  window_->move_top_left({100, 750});
  int x = -1;
  int y = -1;
  EXPECT_TRUE(run_until([&] {
    GdkWindow* gdk = gtk_widget_get_window(window_->widget());
    if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
    return x == 100 && y == 50;
  })) << x
      << "," << y;
}

TEST_F(GtkWindowPortTest, CloseRequestHidesAndIsReported) {
  window_->show();
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window_->widget()); }));
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_->widget())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_FALSE(window_->visible());
  EXPECT_EQ(std::count(events_.begin(), events_.end(), WindowEvent::CloseRequested), 1);
  window_->show();
  EXPECT_TRUE(window_->visible());
  window_->show();  // no change, no report
  window_->hide();
  // Every change, the hide of the close request included, once each.
  EXPECT_EQ(visibility_, (std::vector<bool>{true, false, true, false}));
}

TEST(GtkWindowPortContent, OwnerAndWindowMayGoInEitherOrder) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  for (bool owner_first : {true, false}) {
    // The content's owner holds its own reference, as the web host does.
    GtkWidget* content = GTK_WIDGET(g_object_ref_sink(gtk_label_new("content")));
    auto window =
        std::make_unique<GtkWindowPort>(window::WindowSettings{"Hourvane", 380, 560}, content);
    window->show();
    if (owner_first) {
      gtk_widget_destroy(content);
      g_object_unref(content);
      window.reset();
    } else {
      window.reset();
      EXPECT_EQ(gtk_widget_get_parent(content), nullptr);  // handed back, reusable
      gtk_widget_destroy(content);
      g_object_unref(content);
    }
  }
}

TEST(GtkWindowPortContent, NewContentHandsTheOldBack) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* first = GTK_WIDGET(g_object_ref_sink(gtk_label_new("first")));
  GtkWidget* second = GTK_WIDGET(g_object_ref_sink(gtk_label_new("second")));
  {
    GtkWindowPort window(window::WindowSettings{"Hourvane", 380, 560}, first);
    window.show();
    window.set_content(second);
    EXPECT_EQ(gtk_widget_get_parent(first), nullptr);
    EXPECT_NE(gtk_widget_get_parent(second), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(second));
  }
  EXPECT_EQ(gtk_widget_get_parent(second), nullptr);
  for (GtkWidget* content : {first, second}) {
    gtk_widget_destroy(content);
    g_object_unref(content);
  }
}

TEST_F(GtkWindowPortTest, FocusRequestsAreReportedAsFocusChanges) {
  window_->request_focus();  // hidden: nothing happens
  EXPECT_FALSE(window_->visible());
  window_->show();
  window_->request_focus();
  EXPECT_TRUE(run_until([&] { return window_->key(); }));
  EXPECT_EQ(events_, std::vector<WindowEvent>{WindowEvent::FocusGained});
  window_->hide();
  EXPECT_TRUE(run_until([&] { return !window_->key(); }));
  EXPECT_EQ(events_, (std::vector<WindowEvent>{WindowEvent::FocusGained, WindowEvent::FocusLost}));
}

}  // namespace
}  // namespace kq_platform::window_linux

namespace kq_platform::window_linux {
namespace {

// Handles, as it goes, what the display server still has to report about the windows a test
// destroyed before (focus moves, crossings, the destruction itself), so that the next test does
// not receive it.
struct SettledOnExit {
  SettledOnExit() = default;
  SettledOnExit(const SettledOnExit&) = delete;
  SettledOnExit& operator=(const SettledOnExit&) = delete;
  ~SettledOnExit() {
    gdk_display_sync(gdk_display_get_default());
    while (gdk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

// The real web view in the window: a page taller than the window must not make the window grow.
// The view may come with the window or later, into the shown window (as at start-up).
TEST(GtkWindowWithWebView, WebViewFillsTheWindowNotThePage) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "view added to the shown window" : "view given to the constructor");
    kq_web::web_host::WebKitHost host;
    GtkWindowPort window(window::WindowSettings{"Hourvane", 380, 560},
                         later ? nullptr : host.widget());
    window.show();
    if (later) {
      ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window.widget()); }));
      window.set_content(host.widget());
    }
    ASSERT_TRUE(run_until([&] { return host.loaded(); }, 20s));
    std::string tall;
    for (int i = 0; i < 200; ++i) tall += "<p>line " + std::to_string(i) + "</p>";
    host.push({kq_web::web_host::Markup(tall), 1});
    std::optional<std::string> inner;
    host.evaluate(
        "String(window.innerWidth) + 'x' + String(window.innerHeight) + ' ' +"
        "String(document.body.scrollHeight > 1000)",
        [&](std::optional<std::string> v) { inner = v.value_or("failed"); });
    ASSERT_TRUE(run_until([&] { return inner.has_value(); }, 20s));
    EXPECT_EQ(*inner, "380x560 true");
    EXPECT_EQ(gtk_widget_get_allocated_height(window.widget()), 560);
    EXPECT_EQ(gtk_widget_get_allocated_height(host.widget()), 560);
  }
}

// The user opens a list (a select's pop-up, which holds the grab) and leaves the window for
// another one while it is open: once the pop-up has closed, the focus loss is reported.
TEST(GtkWindowWithWebView, LeavingTheWindowWithAListOpenIsAFocusLoss) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  // With no window manager, GDK gives the keyboard to a window that appears under the pointer
  // while the focus is on the root window (as it is once a focused window has gone). The focus
  // request below then arrives as a loss and a gain of its own, which this test does not watch:
  // the pointer starts away from where the window appears (where the click of an earlier run of
  // this test left it).
  ASSERT_EQ(std::system("xdotool mousemove 1279 799"), 0);
  const SettledOnExit settled;  // goes last, once the windows below have been destroyed
  kq_web::web_host::WebKitHost host;
  GtkWindowPort window(window::WindowSettings{"Hourvane", 380, 560}, host.widget());
  std::vector<WindowEvent> events;
  window.set_event_handler([&](WindowEvent e) { events.push_back(e); });
  window.show();
  ASSERT_TRUE(run_until([&] { return host.loaded(); }, 20s));
  host.push({kq_web::web_host::Markup("<select id=\"s\"><option>one</option><option>two</option>"
                                      "</select>"),
             1});
  window.request_focus();
  ASSERT_TRUE(run_until([&] { return window.key(); }));
  ASSERT_EQ(events, std::vector<WindowEvent>{WindowEvent::FocusGained});

  kq_web::webkit_page::real_click(host, "#s");
  ASSERT_TRUE(run_until([&] { return gtk_grab_get_current() != nullptr; })) << "no list opened";
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> destroy_other(other, gtk_widget_destroy);
  gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
  gtk_widget_show(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(run_until([&] { return !window.key(); })) << "the other window took no focus";
  // The list closes (the user pressed Escape, or the pointer grab ended).
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(run_until([&] { return gtk_grab_get_current() == nullptr; })) << "list still open";
  EXPECT_TRUE(run_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::FocusGained, WindowEvent::FocusLost}));
}

}  // namespace
}  // namespace kq_platform::window_linux
